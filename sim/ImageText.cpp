/*
 * Helpers for reading text design images. They split lines into words, read register addresses
 * strictly, and report a bad line as an exception carrying its line number.
 */
#include "sim/ImageText.h"

#include <charconv>
#include <stdexcept>

namespace torvex::sim::text {

std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < text.size()) {
        // Newline is not a separator, so callers split lines first. Runs of blanks give no empty
        // words.
        size_t begin = text.find_first_not_of(" \t\r", pos);
        if (begin == std::string_view::npos) break;
        size_t end = text.find_first_of(" \t\r", begin);
        if (end == std::string_view::npos) end = text.size();
        words.push_back(text.substr(begin, end - begin));
        pos = end;
    }
    return words;
}

std::optional<uint16_t> registerAddress(std::string_view word) {
    int base = 10;
    std::string_view digits = word;
    // A bare "0x" is not taken as a prefix, so from_chars stops at 'x' and the end check refuses
    // it.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // Signs, trailing characters, uint32 overflow and values above 0xFFFF all give nullopt. For
    // example, "0x1FFFF" parses to 131071 and is refused.
    if (ec != std::errc() || end != digits.data() + digits.size() || value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(value);
}

void failLine(size_t line, const std::string& what) {
    throw std::invalid_argument("line " + std::to_string(line) + ": " + what);
}

}  // namespace torvex::sim::text
