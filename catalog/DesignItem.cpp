/*
 * Reads an item attribute as a number: getDoubleConfig looks the key up and hands its text to
 * leadingDecimal, which skips white space and an optional sign, insists that a digit or a dot plus
 * digit follows, then lets std::from_chars parse from there.
 */
#include "catalog/DesignItem.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

namespace torvex_algo {
namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::optional<double> leadingDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t digits = i;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) {
        if (text[digits] == '+') i = digits + 1;  // from_chars takes '-' but not '+'
        ++digits;
    }
    // Only one character after the sign is checked, so " -.5x" yields -0.5 while "+-3", "inf" and
    // "." give no number.
    bool startsNumber = digits < text.size() &&
                        (isDigit(text[digits]) || (text[digits] == '.' && digits + 1 < text.size() &&
                                                   isDigit(text[digits + 1])));
    if (!startsNumber) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // A value beyond double's range, such as "1e999", reports an error here and falls back to the
    // default.
    if (error != std::errc()) return std::nullopt;
    return value;
}

}  // namespace

double getDoubleConfig(const torvex::ItemAttributes& attributes, const std::string& key, double defaultValue) {
    auto attribute = attributes.find(key);
    if (attribute == attributes.end()) return defaultValue;
    return leadingDecimal(attribute->second).value_or(defaultValue);
}

}  // namespace torvex_algo
