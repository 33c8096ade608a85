#include "formats/StudioLogParser.h"

#include <bit>
#include <cstring>

#include "log/Logger.h"

namespace torvex {

namespace {

// Reads one little-endian 64-bit word; false when 8 bytes were not there.
bool readWord(std::istream& stream, uint64_t& word) {
    unsigned char bytes[8];
    if (!stream.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
    word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
    return true;
}

bool readDouble(std::istream& stream, double& value) {
    uint64_t word;
    if (!readWord(stream, word)) return false;
    value = std::bit_cast<double>(word);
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

    result->signals.resize(count);
    for (LogSignal& signal : result->signals) {
        if (!std::getline(stream, signal.name, '\0')) {
            torvex::log << LogLevel::ERROR << "Failed to read signal name." << std::endl;
            return nullptr;
        }
        remaining -= static_cast<int64_t>(signal.name.size()) + 1;
    }

    // Every full record is 8 bytes of time and 8 per signal.
    if (remaining > 0) {
        size_t records = static_cast<size_t>(remaining) / (8 * (count + 1));
        for (LogSignal& signal : result->signals) {
            signal.times.reserve(records);
            signal.values.reserve(records);
        }
    }

    for (;;) {
        double time;
        if (!readDouble(stream, time)) {
            if (stream.eof()) break;
            torvex::log << LogLevel::ERROR << "Error reading time from log file." << std::endl;
            return nullptr;
        }
        remaining -= 8;
        for (LogSignal& signal : result->signals) {
            double value;
            if (!readDouble(stream, value)) {
                torvex::log << LogLevel::ERROR << "Error reading signal value from log file." << std::endl;
                break;
            }
            signal.times.push_back(time);
            signal.values.push_back(value);
            remaining -= 8;
        }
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
