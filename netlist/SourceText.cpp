#include "netlist/SourceText.h"

namespace torvex {
namespace {

// Length of a string literal starting at `at` (a double quote): up to and
// including the closing quote, or up to the end of the line when it is not
// closed there.
std::size_t stringLiteralLength(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    while (i < text.size() && text[i] != '"' && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
    if (i < text.size() && text[i] == '"') ++i;
    return std::min(i, text.size()) - at;
}

// Length of a character literal ('x' or '\x') starting at `at`, or 0 when
// the quote starts none (a Verilog based number such as 8'hFF).
std::size_t charLiteralLength(std::string_view text, std::size_t at) {
    std::string_view rest = text.substr(at);
    if (rest.size() >= 3 && rest[1] != '\\' && rest[1] != '\n' && rest[2] == '\'') return 3;
    if (rest.size() >= 4 && rest[1] == '\\' && rest[3] == '\'') return 4;
    return 0;
}

}  // namespace

std::string removeComments(std::string_view source) {
    std::string code;
    code.reserve(source.size());
    std::size_t i = 0;
    while (i < source.size()) {
        char c = source[i];
        char next = i + 1 < source.size() ? source[i + 1] : '\0';
        if (c == '/' && next == '/') {
            std::size_t lineEnd = source.find('\n', i);
            i = lineEnd == std::string_view::npos ? source.size() : lineEnd;
        } else if (c == '/' && next == '*') {
            std::size_t close = source.find("*/", i + 2);
            i = close == std::string_view::npos ? source.size() : close + 2;
            code += ' ';
        } else {
            std::size_t literal = c == '"' ? stringLiteralLength(source, i) : c == '\'' ? charLiteralLength(source, i) : 0;
            std::size_t length = literal ? literal : 1;
            code.append(source.substr(i, length));
            i += length;
        }
    }
    return code;
}

std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isWordChar(text[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && isWordChar(text[i])) ++i;
        words.push_back(text.substr(start, i - start));
    }
    return words;
}

}  // namespace torvex
