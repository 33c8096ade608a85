#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Pieces shared by the readers of the text design images.
namespace torvex::sim::text {

// The words of a line, split at blanks, tabs and carriage returns.
std::vector<std::string_view> splitWords(std::string_view line);

// A register address, decimal or 0x-hex, 0 to 65535.
std::optional<uint16_t> registerAddress(std::string_view word);

// Throws std::invalid_argument "line N: what".
[[noreturn]] void failLine(size_t line, const std::string& what);

}  // namespace torvex::sim::text
