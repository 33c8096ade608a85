/*
 * Tests the shared torvex::log logger. They cover which levels reach standard output under a
 * threshold and the "HH:MM:SS [LEVEL] text" line format. They also check that stream formatting
 * does not carry over to the next message, that concurrent writers produce whole lines, and how a
 * sink installed with Logger::setSink is called and replaced. Output is taken from stdout with
 * gtest's capture helpers, and because every test changes the one global logger, the fixture puts
 * the threshold back after each test.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/Logger.h"

using torvex::LogLevel;

namespace {

// The fixture saves the global threshold before each test and restores it afterwards, so a
// threshold set in one test cannot hide or show lines in another.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = torvex::log.threshold(); }
    void TearDown() override { torvex::log.setThreshold(saved_); }

    // Runs the write callable with stdout captured and returns everything printed meanwhile. An
    // empty string therefore means the message was filtered out.
    template <class Write>
    static std::string capture(Write&& write) {
        ::testing::internal::CaptureStdout();
        write();
        return ::testing::internal::GetCapturedStdout();
    }

private:
    // The initial 4 is always overwritten by SetUp before any test reads it.
    int32_t saved_ = 4;
};

// With threshold 4, only ERROR (level 4 in the table below) passes, and the line carries a
// wall-clock time before the level name.
TEST_F(LoggerTest, DefaultThresholdShowsOnlyErrors) {
    torvex::log.setThreshold(4);
    for (LogLevel level : {LogLevel::DEBUG, LogLevel::PEEK, LogLevel::INFO, LogLevel::WARNING}) {
        EXPECT_EQ(capture([&] { torvex::log << level << "hidden " << 42 << std::endl; }), "");
    }
    std::string shown = capture([] { torvex::log << LogLevel::ERROR << "boom " << 7 << std::endl; });
    EXPECT_TRUE(std::regex_match(shown, std::regex(R"(\d\d:\d\d:\d\d \[ERROR\] boom 7\n)"))) << shown;
}

// A level is written when it is at least the threshold. Levels outside 0..4 are printed as UNKNOWN
// rather than dropped.
TEST_F(LoggerTest, ThresholdDecidesPerLevel) {
    struct Case {
        int32_t threshold;
        int32_t level;
        const char* expectedName;  // nullptr: nothing written
    };
    // Worked rows: threshold 3 hides level 2 but shows 3. Threshold -3 shows level -1 as UNKNOWN,
    // while threshold 0 hides -1 because -1 < 0. Threshold 8 hides 7.
    const Case cases[] = {
        {0, 0, "DEBUG"},   {0, 1, "PEEK"},    {0, 2, "INFO"},    {0, 3, "WARNING"}, {0, 4, "ERROR"},
        {3, 2, nullptr},   {3, 3, "WARNING"}, {5, 4, nullptr},   {0, 7, "UNKNOWN"}, {-3, -1, "UNKNOWN"},
        {0, -1, nullptr},  {8, 7, nullptr},
    };
    for (const Case& c : cases) {
        torvex::log.setThreshold(c.threshold);
        // begin takes a raw int32_t level, which is how out-of-range levels such as 7 and -1 can
        // be passed at all.
        std::string out = capture([&] { torvex::log.begin(c.level) << "text" << std::endl; });
        if (!c.expectedName) {
            EXPECT_EQ(out, "") << "threshold " << c.threshold << " level " << c.level;
        } else {
            std::regex line(std::string(R"(\d\d:\d\d:\d\d \[)") + c.expectedName + R"(\] text\n)");
            EXPECT_TRUE(std::regex_match(out, line)) << "threshold " << c.threshold << ": " << out;
        }
    }
}

// std::hex applied to the first message must end with its std::endl. The second 255 is then
// printed as "255" and not "ff".
TEST_F(LoggerTest, FormattingDoesNotLeakIntoTheNextMessage) {
    torvex::log.setThreshold(0);
    std::string out = capture([] {
        torvex::log << LogLevel::INFO << std::hex << 255 << std::endl;
        torvex::log << LogLevel::INFO << 255 << std::endl;
    });
    EXPECT_NE(out.find("] ff\n"), std::string::npos) << out;
    EXPECT_NE(out.find("] 255\n"), std::string::npos) << out;
}

// Threads log at different levels at once: every line must be whole and carry
// the level its own thread asked for.
TEST_F(LoggerTest, ConcurrentLinesNeverMix) {
    // Threshold 2 lets INFO and ERROR through and hides DEBUG.
    torvex::log.setThreshold(2);
    constexpr int kThreads = 6;
    constexpr int kLines = 300;
    std::string out = capture([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Threads 0 and 4 write INFO, thread 2 writes ERROR, and threads 1, 3 and 5 write
            // DEBUG, which the threshold hides.
            threads.emplace_back([t] {
                // Even threads write visible lines, odd ones hidden DEBUG lines.
                LogLevel level = (t % 2 == 0) ? (t % 4 == 0 ? LogLevel::INFO : LogLevel::ERROR) : LogLevel::DEBUG;
                for (int i = 0; i < kLines; ++i) {
                    torvex::log << level << "thread " << t << " line " << i << " level " << static_cast<int>(level)
                                << std::endl;
                }
            });
        }
        for (auto& th : threads) th.join();
    });

    std::istringstream lines(out);
    std::string line;
    // Any line interleaved with another thread's text fails this full-line match. Group 4 holds
    // the numeric level, which must agree with the bracketed name: 2 for INFO, otherwise ERROR
    // (4).
    std::regex pattern(R"(\d\d:\d\d:\d\d \[(INFO|ERROR)\] thread (\d+) line (\d+) level (\d)+)");
    int counts[kThreads] = {};
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, pattern)) << "mixed line: " << line;
        int thread = std::stoi(m[2]);
        int level = std::stoi(m[4]);
        EXPECT_EQ(m[1], level == 2 ? "INFO" : "ERROR") << line;
        EXPECT_EQ(thread % 2, 0) << "a hidden message leaked: " << line;
        ++counts[thread];
    }
    // Every visible thread must contribute exactly kLines lines, so no line may be lost or merged
    // into another.
    for (int t = 0; t < kThreads; t += 2) EXPECT_EQ(counts[t], kLines) << "thread " << t;
}

// A sink that holds its first call until released and records the others.
struct HeldSink {
    // A single mutex guards all flags and messages. The test thread and the async replacer read
    // them only while holding it.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false, finished = false;
    std::vector<std::string> messages;

    // Matches the sink signature passed to setSink: the level, the message text, and the context
    // pointer given at registration.
    static void call(int32_t, const char* message, void* context) {
        auto* self = static_cast<HeldSink*>(context);
        std::unique_lock<std::mutex> lock(self->mutex);
        self->messages.emplace_back(message);
        // Only the first call blocks. Later calls record their message and return at once, so the
        // "meanwhile" message cannot deadlock.
        if (self->entered) return;
        self->entered = true;
        self->changed.notify_all();
        // Waiting releases the mutex, which lets the test thread see entered and later set
        // released.
        self->changed.wait(lock, [&] { return self->released; });
        self->finished = true;
    }
};

// The first message's sink call is held open. A second message must still get through, and setSink
// must not return until the held call has finished.
TEST_F(LoggerTest, TheSinkRunsWithoutTheLoggersLockAndReplacingItWaitsForItsCalls) {
    HeldSink sink;
    torvex::Logger::setSink(&HeldSink::call, &sink);
    std::thread writer([] { torvex::log << LogLevel::ERROR << "held " << 1 << std::endl; });
    {
        std::unique_lock<std::mutex> lock(sink.mutex);
        // Blocks until the writer thread's call is inside the sink and holding there.
        sink.changed.wait(lock, [&] { return sink.entered; });
    }
    torvex::log << LogLevel::ERROR << "meanwhile" << std::endl;  // would hang under a held lock

    // setSink runs on another thread because it is expected to block until the held call returns.
    // Once it returns, finished is read under the sink's mutex.
    auto replaced = std::async(std::launch::async, [&] {
        torvex::Logger::setSink(nullptr, nullptr);
        std::lock_guard<std::mutex> lock(sink.mutex);
        return sink.finished;
    });
    {
        // Setting released under the mutex and then notifying lets the held call end, and that in
        // turn lets setSink return.
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.released = true;
    }
    sink.changed.notify_all();
    EXPECT_TRUE(replaced.get()) << "setSink returned while the sink still ran";
    writer.join();
    // The sink receives only the message text, with no time, level or trailing newline, in the
    // order the calls reached it.
    EXPECT_EQ(sink.messages, (std::vector<std::string>{"held 1", "meanwhile"}));
    // After the sink is cleared with nullptr, messages go to stdout again in the usual format.
    EXPECT_NE(capture([] { torvex::log << LogLevel::ERROR << "back" << std::endl; }).find("[ERROR] back\n"),
              std::string::npos);
}

}  // namespace
