#include "formats/StudioLogParser.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "log/Logger.h"

namespace torvex {

namespace {

// Records are read in blocks of about this size: small enough for the cache
// while they are spread over the signals.
constexpr size_t kBlockBytes = size_t{256} << 10;

// The little-endian 64-bit word at `bytes`.
uint64_t wordAt(const char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i) swapped = (swapped << 8) | ((word >> (8 * i)) & 0xFF);
        word = swapped;
    }
    return word;
}

double doubleAt(const char* bytes) { return std::bit_cast<double>(wordAt(bytes)); }

// Reads one little-endian 64-bit word; false when 8 bytes were not there.
bool readWord(std::istream& stream, uint64_t& word) {
    char bytes[8];
    if (!stream.read(bytes, sizeof bytes)) return false;
    word = wordAt(bytes);
    return true;
}

// Bytes from the current position to the end; the position is kept.
int64_t lengthFromHere(std::istream& stream) {
    std::streampos start = stream.tellg();
    stream.seekg(0, std::ios::end);
    std::streampos end = stream.tellg();
    stream.seekg(start);
    return (start < 0 || end < 0) ? 0 : static_cast<int64_t>(end - start);
}

void computeTiming(Log& log) {
    if (log.signals.empty()) return;
    const SampleTimes& times = log.signals.front().times;
    if (times.size() < 2) return;
    log.duration = times.back() - times.front();
    log.meanSampleInterval = log.duration / static_cast<double>(times.size() - 1);
}

// Appends `count` whole records (a time and a value per signal) read from
// `bytes`, column by column: each vector is written in one sequential run.
void appendRecords(std::vector<double>& times, std::vector<LogSignal>& signals, const char* bytes, size_t count) {
    const size_t recordBytes = 8 * (signals.size() + 1);
    const size_t first = times.size();
    auto spread = [&](std::vector<double>& column, size_t offset) {
        column.resize(first + count);
        double* out = column.data() + first;
        const char* word = bytes + offset;
        for (size_t r = 0; r < count; ++r, word += recordBytes) out[r] = doubleAt(word);
    };
    spread(times, 0);
    for (size_t s = 0; s < signals.size(); ++s) spread(signals[s].values, 8 * (s + 1));
}

}  // namespace

std::unique_ptr<Resource> StudioLogParser::parse(std::ifstream& stream, uint64_t /*size*/) {
    return parseStream(stream);
}

std::unique_ptr<Log> StudioLogParser::parseStream(std::istream& stream) try {
    auto result = std::make_unique<Log>();
    int64_t remaining = lengthFromHere(stream) - 8;

    uint64_t count = 0;
    if (!readWord(stream, count)) {
        torvex::log << LogLevel::ERROR << "Failed to read the number of signals." << std::endl;
        return nullptr;
    }
    torvex::log << LogLevel::INFO << "Read number of signals. Bytes remaining: " << remaining << std::endl;
    if (count > kMaxSignals) return nullptr;

    std::vector<LogSignal>& signals = result->signals;
    signals.resize(count);
    for (LogSignal& signal : signals) {
        if (!std::getline(stream, signal.name, '\0')) {
            torvex::log << LogLevel::ERROR << "Failed to read signal name." << std::endl;
            return nullptr;
        }
        remaining -= static_cast<int64_t>(signal.name.size()) + 1;
    }

    // A record is 8 bytes of time and 8 per signal. Knowing the size, the
    // columns are allocated once (a record cut short adds one more sample).
    // The signals share the column of times.
    const size_t recordBytes = 8 * (count + 1);
    auto times = std::make_shared<std::vector<double>>();
    const size_t records = remaining > 0 ? static_cast<size_t>(remaining) / recordBytes + 1 : 0;
    times->reserve(records);
    for (LogSignal& signal : signals) signal.values.reserve(records);

    // Whole records in large blocks; what is left at the end of the file is
    // a record cut short (its time and the values before the cut count) and
    // stray bytes that make no full word.
    std::vector<char> block(std::max<size_t>(1, kBlockBytes / recordBytes) * recordBytes);
    for (;;) {
        stream.read(block.data(), static_cast<std::streamsize>(block.size()));
        const size_t got = static_cast<size_t>(stream.gcount());
        const size_t wholeRecords = got / recordBytes;
        appendRecords(*times, signals, block.data(), wholeRecords);
        remaining -= static_cast<int64_t>(wholeRecords * recordBytes);
        if (got == block.size()) continue;

        if (stream.bad()) {
            torvex::log << LogLevel::ERROR << "Error reading time from log file." << std::endl;
            return nullptr;
        }
        const char* tail = block.data() + wholeRecords * recordBytes;
        const size_t tailWords = (got - wholeRecords * recordBytes) / 8;
        if (tailWords > 0) {
            times->push_back(doubleAt(tail));
            for (size_t i = 0; i + 1 < tailWords; ++i) signals[i].values.push_back(doubleAt(tail + 8 * (i + 1)));
            remaining -= static_cast<int64_t>(8 * tailWords);
            torvex::log << LogLevel::ERROR << "Error reading signal value from log file." << std::endl;
        }
        break;
    }
    for (LogSignal& signal : signals) signal.times = SampleTimes(times, signal.values.size());
    torvex::log << LogLevel::INFO << "Reached EOF while reading time. Bytes remaining: " << remaining << std::endl;

    computeTiming(*result);
    torvex::log << LogLevel::INFO << "Parsing complete. Final bytes remaining: " << remaining << std::endl;
    return result;
} catch (const std::exception& e) {
    torvex::log << LogLevel::ERROR << "Error reading log file: " << e.what() << std::endl;
    return nullptr;
}

}  // namespace torvex
