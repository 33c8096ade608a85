/*
 * Tests the reader of a binary log made of an 8-byte little-endian signal count, a NUL-terminated
 * name per signal, and then records that each hold a time and one value per signal as 8-byte
 * doubles. LogFile assembles such bytes in memory, and parseBytes feeds them to StudioLogParser
 * through a string stream. Each test then checks the resulting Log's signals, timing fields,
 * progress and error messages, or shared time storage. Truncation at different points runs through
 * every test: some cuts reject the whole file, while others keep everything read before the cut.
 */
#include "formats/StudioLogParser.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TempDirectory.h"

using torvex::Log;
using torvex::LogSignal;
using torvex::StudioLogParser;
using torvex::test::LogCapture;

namespace {

// Builds the bytes of a log file.
class LogFile {
public:
    // Appends n as eight bytes, least significant first, so 2 becomes 02 00 00 00 00 00 00 00.
    LogFile& count(uint64_t n) {
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>(n >> (8 * i)));
        return *this;
    }
    // The terminating NUL means an empty name is written as a single zero byte.
    LogFile& name(const std::string& text) {
        bytes_ += text;
        bytes_.push_back('\0');
        return *this;
    }
    // Writes the double's bit pattern through count, so values use the same eight-byte
    // little-endian layout as the signal count.
    LogFile& number(double value) { return count(std::bit_cast<uint64_t>(value)); }
    // Passing fewer values than there are signals produces a record cut short, which several cases
    // rely on.
    LogFile& record(double time, std::initializer_list<double> values) {
        number(time);
        for (double v : values) number(v);
        return *this;
    }
    // Appends bytes with no terminator, for trailing bytes and for a name ended by the end of the
    // file.
    LogFile& raw(const std::string& text) {
        bytes_ += text;
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Going through parseStream leaves the Log with no path, which the first test checks through its
// empty path segments.
std::unique_ptr<Log> parseBytes(const std::string& bytes) {
    std::istringstream stream(bytes);
    return StudioLogParser().parseStream(stream);
}

TEST(StudioLogParserTest, ReadsSignalsSamplesAndTiming) {
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<LogSignal> signals;
        double duration, meanSampleInterval;
    };
    // The expected duration is the last time minus the first of the first signal, and the mean
    // interval divides that by the number of gaps. Four samples give 0.003 - 0 = 0.003 and 0.003 /
    // 3 = 0.001, and a single record gives 0 for both. A record cut inside its values keeps the
    // value read before the cut, so a ends with two samples and b with one.
    const Case cases[] = {
        {"no signals", LogFile().count(0).bytes(), {}, 0, 0},
        {"names only", LogFile().count(2).name("a").name("b").bytes(), {{"a", {}, {}}, {"b", {}, {}}}, 0, 0},
        {"one record",
         LogFile().count(2).name("a").name("b").record(0.5, {1.0, 2.0}).bytes(),
         {{"a", {0.5}, {1.0}}, {"b", {0.5}, {2.0}}},
         0, 0},
        {"four samples",
         LogFile().count(1).name("v").record(0, {1}).record(0.001, {2}).record(0.002, {3}).record(0.003, {4}).bytes(),
         {{"v", {0, 0.001, 0.002, 0.003}, {1, 2, 3, 4}}},
         0.003, 0.001},
        {"stray bytes after the last record",
         LogFile().count(1).name("v").record(1, {5}).record(3, {6}).raw("\x01\x02\x03").bytes(),
         {{"v", {1, 3}, {5, 6}}},
         2, 2},
        {"record cut inside its values",
         LogFile().count(2).name("a").name("b").record(1, {10, 20}).record(2, {11}).raw("\x07").bytes(),
         {{"a", {1, 2}, {10, 11}}, {"b", {1}, {20}}},
         1, 1},
        {"last name ended by the end of the file", LogFile().count(1).raw("tail").bytes(), {{"tail", {}, {}}}, 0, 0},
        {"names kept byte for byte",
         LogFile().count(2).name("\xC2\xB5V").name("").record(-1, {0, 0}).bytes(),
         {{"\xC2\xB5V", {-1}, {0}}, {"", {-1}, {0}}},
         0, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Log> log = parseBytes(c.bytes);
        ASSERT_NE(log, nullptr) << c.label;
        EXPECT_EQ(log->signals, c.signals) << c.label;
        EXPECT_DOUBLE_EQ(log->duration, c.duration) << c.label;
        EXPECT_DOUBLE_EQ(log->meanSampleInterval, c.meanSampleInterval) << c.label;
        EXPECT_TRUE(log->path.segments.empty()) << c.label;
    }
}

TEST(StudioLogParserTest, SignalCountLimit) {
    // Only min(n, 65) names are written. Counts above kMaxSignals must give null, and counts at or
    // below it give one signal per name.
    for (uint64_t n : {uint64_t{64}, uint64_t{65}, uint64_t{1} << 63}) {
        LogFile file;
        file.count(n);
        for (uint64_t i = 0; i < std::min<uint64_t>(n, 65); ++i) file.name("s" + std::to_string(i));
        std::unique_ptr<Log> log = parseBytes(file.bytes());
        if (n <= StudioLogParser::kMaxSignals) {
            ASSERT_NE(log, nullptr) << n;
            EXPECT_EQ(log->signals.size(), n);
        } else {
            EXPECT_EQ(log, nullptr) << n;
        }
    }
}

TEST(StudioLogParserTest, TruncatedHeadersAreRejectedWithTheirMessage) {
    struct Case {
        std::string bytes;
        const char* message;
    };
    // Empty input and a 4-byte count fail on the count. A file that ends exactly where a name
    // should start fails on the name, unlike a name cut off partway, which the first test accepts.
    const Case cases[] = {
        {"", "Failed to read the number of signals."},
        {std::string("\x02\x00\x00\x00", 4), "Failed to read the number of signals."},
        {LogFile().count(2).name("a").bytes(), "Failed to read signal name."},
        {LogFile().count(3).bytes(), "Failed to read signal name."},
    };
    for (const Case& c : cases) {
        LogCapture capture(torvex::LogLevel::ERROR);
        EXPECT_EQ(parseBytes(c.bytes), nullptr) << c.message;
        EXPECT_TRUE(capture.hasLine("ERROR", c.message)) << capture.text();
    }
}

TEST(StudioLogParserTest, ProgressMessagesCountTheBytesLeft) {
    struct Case {
        std::string bytes;
        int64_t afterCount, atEnd;
    };
    // The bytes left after the count are the total minus 8, so the 36-byte file leaves 28 and 8 +
    // 2 + 16 + 3 = 29 bytes leave 21. The three stray bytes cannot hold an 8-byte time, so reading
    // stops with 3 still left.
    const Case cases[] = {
        {LogFile().count(0).bytes(), 0, 0},
        // The 36-byte example: count, "a\0b\0", one record of time and two values.
        {LogFile().count(2).name("a").name("b").record(0.5, {1.0, 2.0}).bytes(), 28, 0},
        {LogFile().count(1).name("v").record(1, {5}).raw("xyz").bytes(), 21, 3},
    };
    for (const Case& c : cases) {
        LogCapture capture(torvex::LogLevel::INFO);
        ASSERT_NE(parseBytes(c.bytes), nullptr);
        const std::string after = std::to_string(c.afterCount), end = std::to_string(c.atEnd);
        EXPECT_TRUE(capture.hasLine("INFO", "Read number of signals. Bytes remaining: " + after)) << capture.text();
        EXPECT_TRUE(capture.hasLine("INFO", "Reached EOF while reading time. Bytes remaining: " + end))
            << capture.text();
        EXPECT_TRUE(capture.hasLine("INFO", "Parsing complete. Final bytes remaining: " + end)) << capture.text();
    }
}

// Long enough to take several reads, with a record cut short at the very end.
TEST(StudioLogParserTest, LongLogsAreReadWhole) {
    // Each record here is 24 bytes: a time and two values.
    for (size_t records : {size_t{43688}, size_t{100'001}}) {  // a whole number of reads, and more
        LogFile file;
        file.count(2).name("a").name("b");
        for (size_t r = 0; r < records; ++r) file.record(static_cast<double>(r), {r + 0.25, -static_cast<double>(r)});
        // Adds a final time of -1 and a value for a only, then three bytes too short for b's
        // value. Signal a gains one sample, b does not, and the signal-value error is logged.
        file.number(-1).number(7.5).raw("xyz");

        LogCapture capture(torvex::LogLevel::INFO);
        std::unique_ptr<Log> log = parseBytes(file.bytes());
        ASSERT_NE(log, nullptr);
        const std::vector<LogSignal>& signals = log->signals;
        ASSERT_EQ(signals[0].times.size(), records + 1) << "the cut record keeps the value before the cut";
        ASSERT_EQ(signals[1].times.size(), records);
        for (size_t r = 0; r < records; ++r) {
            ASSERT_EQ(signals[0].times[r], static_cast<double>(r));
            ASSERT_EQ(signals[1].times[r], static_cast<double>(r));
            ASSERT_EQ(signals[0].values[r], r + 0.25);
            ASSERT_EQ(signals[1].values[r], -static_cast<double>(r));
        }
        EXPECT_EQ(signals[0].times.back(), -1);
        EXPECT_EQ(signals[0].values.back(), 7.5);
        // Duration follows the first signal: its last time, -1, minus its first time, 0.
        EXPECT_DOUBLE_EQ(log->duration, -1);
        EXPECT_TRUE(capture.hasLine("ERROR", "Error reading signal value from log file."));
        EXPECT_TRUE(capture.hasLine("INFO", "Parsing complete. Final bytes remaining: 3")) << capture.text();
    }
}

TEST(StudioLogParserTest, SignalsShareOneColumnOfTimesUntilOneChanges) {
    std::unique_ptr<Log> log =
        parseBytes(LogFile().count(2).name("a").name("b").record(1, {10, 20}).record(2, {11, 21}).bytes());
    ASSERT_NE(log, nullptr);
    std::vector<LogSignal>& signals = log->signals;
    // After parsing, both signals point at the same time buffer.
    EXPECT_EQ(signals[0].times.data(), signals[1].times.data());

    // Appending to a copy and resizing one signal must each detach from the shared buffer, so the
    // column read through signals[1] keeps {1, 2}.
    torvex::SampleTimes copy = signals[1].times;
    copy.push_back(3);
    signals[0].times.resize(1);
    EXPECT_EQ(copy, (torvex::SampleTimes{1, 2, 3}));
    EXPECT_EQ(signals[0].times, (torvex::SampleTimes{1}));
    EXPECT_EQ(signals[1].times, (torvex::SampleTimes{1, 2})) << "changes to copies leave the column alone";
}

TEST(StudioLogParserTest, ReadsFromAFileAsAResourceParser) {
    torvex::test::TempDirectory tmp;
    const std::string bytes = LogFile().count(1).name("i").record(0, {0.25}).record(1e-3, {-0.5}).bytes();
    std::ifstream stream(tmp.write("run.tslog", bytes), std::ios::binary);
    // parse takes the stream and its byte size and returns the base Resource, which the cast below
    // expects to be a Log.
    std::unique_ptr<torvex::Resource> resource = StudioLogParser().parse(stream, bytes.size());
    auto* log = dynamic_cast<Log*>(resource.get());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->signals, (std::vector<LogSignal>{{"i", {0, 1e-3}, {0.25, -0.5}}}));
}

}  // namespace
