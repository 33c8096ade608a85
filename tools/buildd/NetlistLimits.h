#pragma once

#include <cstddef>
#include <string>

namespace torvex::buildd {

// What one uploaded netlist may hold, so that a small upload cannot make a
// build take much memory or time: YAML aliases are refused outright (one
// anchor referenced many times is copied each time), and the entries and the
// length of any one text are capped.
inline constexpr std::size_t kMaxNetlistBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxNetlistEntries = 100'000;
inline constexpr std::size_t kMaxNetlistText = std::size_t{64} << 10;

// Throws DesignError naming the limit a netlist text goes beyond.
void checkNetlistLimits(const std::string& netlistText);

}  // namespace torvex::buildd
