#pragma once

#include <istream>

#include "project/Log.h"
#include "project/ResourceParser.h"

namespace torvex {

// Reads a binary signal log (little-endian, no header magic):
//   u64 N (at most 64)            number of signals
//   N names, each ended by NUL
//   records until the end: f64 time, then N f64 values in name order
// A cut-off last record keeps the values read before the cut; 1 to 7 stray
// bytes at the end are ignored. A file too short for the count or the names,
// or N > 64, gives an empty result. SignalLogWriter writes this kind.
class StudioLogParser : public ResourceParser {
public:
    static constexpr uint64_t kMaxSignals = 64;

    std::unique_ptr<Resource> parse(std::ifstream& stream, uint64_t size) override;

    // The same, for any seekable input stream.
    std::unique_ptr<Log> parseStream(std::istream& stream);
};

}  // namespace torvex
