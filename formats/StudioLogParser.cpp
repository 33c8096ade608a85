#include "formats/StudioLogParser.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "log/Logger.h"

namespace torvex {

namespace {

// Records are read in blocks of about this size.
constexpr size_t kBlockBytes = size_t{1} << 20;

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
    const std::vector<double>& times = log.signals.front().times;
    if (times.size() < 2) return;
    log.duration = times.back() - times.front();
    log.meanSampleInterval = log.duration / static_cast<double>(times.size() - 1);
}

// Appends `count` whole records (a time and a value per signal) read from
// `bytes`, signal by signal: each vector is written in one sequential run.
void appendRecords(std::vector<LogSignal>& signals, const char* bytes, size_t count, std::vector<double>& times) {
    const size_t recordBytes = 8 * (signals.size() + 1);
    times.resize(count);
    for (size_t r = 0; r < count; ++r) times[r] = doubleAt(bytes + r * recordBytes);
    for (size_t s = 0; s < signals.size(); ++s) {
        LogSignal& signal = signals[s];
        signal.times.insert(signal.times.end(), times.begin(), times.end());
        const char* value = bytes + 8 * (s + 1);
        for (size_t r = 0; r < count; ++r, value += recordBytes) signal.values.push_back(doubleAt(value));
    }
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
    // vectors are allocated once.
    const size_t recordBytes = 8 * (count + 1);
    if (remaining > 0) {
        const size_t records = static_cast<size_t>(remaining) / recordBytes;
        for (LogSignal& signal : signals) {
            signal.times.reserve(records);
            signal.values.reserve(records);
        }
    }

    // Whole records in large blocks; what is left at the end of the file is
    // a record cut short (its time and the values before the cut count) and
    // stray bytes that make no full word.
    std::vector<char> block(std::max<size_t>(1, kBlockBytes / recordBytes) * recordBytes);
    std::vector<double> blockTimes;
    for (;;) {
        stream.read(block.data(), static_cast<std::streamsize>(block.size()));
        const size_t got = static_cast<size_t>(stream.gcount());
        const size_t wholeRecords = got / recordBytes;
        appendRecords(signals, block.data(), wholeRecords, blockTimes);
        remaining -= static_cast<int64_t>(wholeRecords * recordBytes);
        if (got == block.size()) continue;

        if (stream.bad()) {
            torvex::log << LogLevel::ERROR << "Error reading time from log file." << std::endl;
            return nullptr;
        }
        const char* tail = block.data() + wholeRecords * recordBytes;
        const size_t tailWords = (got - wholeRecords * recordBytes) / 8;
        if (tailWords > 0) {
            const double time = doubleAt(tail);
            for (size_t i = 0; i + 1 < tailWords; ++i) {
                signals[i].times.push_back(time);
                signals[i].values.push_back(doubleAt(tail + 8 * (i + 1)));
            }
            remaining -= static_cast<int64_t>(8 * tailWords);
            torvex::log << LogLevel::ERROR << "Error reading signal value from log file." << std::endl;
        }
        break;
    }
    torvex::log << LogLevel::INFO << "Reached EOF while reading time. Bytes remaining: " << remaining << std::endl;

    computeTiming(*result);
    torvex::log << LogLevel::INFO << "Parsing complete. Final bytes remaining: " << remaining << std::endl;
    return result;
} catch (const std::exception& e) {
    torvex::log << LogLevel::ERROR << "Error reading log file: " << e.what() << std::endl;
    return nullptr;
}

}  // namespace torvex
