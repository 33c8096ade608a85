#pragma once

#include <string>

namespace torvex {

// A build request id: 32 lowercase hexadecimal digits from one generator
// shared by every client of the process (safe to call from any thread).
std::string generateRequestId();

// A request archive's file name without extension: 32 lowercase hexadecimal
// digits from a generator seeded afresh for every archive.
std::string generateArchiveName();

}  // namespace torvex
