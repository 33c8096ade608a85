#pragma once

#include <iostream>
#include <string>

namespace torvex {

// Build-service and archive failures are reported on standard error, not
// through the log. The line goes out in one write so that lines from a poll
// thread and the caller's thread never interleave.
inline void writeErrorLine(const std::string& text) {
    std::string line = text + '\n';
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.flush();
}

}  // namespace torvex
