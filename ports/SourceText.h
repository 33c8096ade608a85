#pragma once

#include <cctype>

namespace torvex {

// A letter, digit or underscore: what a port name is made of.
inline bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

}  // namespace torvex
