#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace torvex {

// Character classes of the source scanners: ASCII, like \s, \w and \d of
// the regular expressions used next to them.
inline bool isSpaceChar(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
inline bool isDigitChar(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
inline bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Removes // and /* */ comments of C or Verilog source in one left-to-right
// pass, so a "//" inside a block comment or a "/*" inside a line comment is
// plain comment text. A line comment keeps its line break; a block comment
// becomes one blank, as it separates tokens for the compiler
// ("input/*x*/a" is "input a"). An unclosed block comment runs to the end of
// the text. String and character literals are copied unchanged, so a
// "//" or "/*" inside one starts no comment.
std::string removeComments(std::string_view source);

// The words of a text: every maximal run of letters, digits and underscores.
std::vector<std::string_view> wordsOf(std::string_view text);

}  // namespace torvex
