#include "params/NumberText.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace torvex::number_text {

namespace {

bool isIntegral(double value) { return std::floor(value) == value; }

template <class... Format>
std::string toChars(double value, Format... format) {
    char buffer[400];  // the longest fixed text of a double is about 330 characters
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
    if (error != std::errc()) return std::to_string(value);
    return std::string(buffer, end);
}

// Drops trailing zeros of the fraction, keeping one digit after the point and
// leaving any exponent alone.
std::string trimFraction(std::string text) {
    std::size_t point = text.find('.');
    if (point == std::string::npos) return text;
    std::size_t fractionEnd = text.find_first_of("eE", point);
    if (fractionEnd == std::string::npos) fractionEnd = text.size();
    std::size_t keep = fractionEnd;
    while (keep > point + 2 && text[keep - 1] == '0') --keep;
    return text.erase(keep, fractionEnd - keep);
}

struct Band {
    double atLeast;
    double divideBy;
    double multiplyBy;
    const char* suffix;
};

// Large values are divided and small ones multiplied, so that the scaled
// value is the correctly rounded quotient or product.
constexpr Band kBands[] = {
    {1e12, 1e12, 1, "e12"}, {1e9, 1e9, 1, "e9"}, {1e6, 1e6, 1, "e6"},    {1e3, 1e3, 1, "e3"},
    {0.1, 1, 1, ""},        {1e-3, 1, 1e3, "e-3"}, {1e-6, 1, 1e6, "e-6"}, {1e-9, 1, 1e9, "e-9"},
    {1e-12, 1, 1e12, "e-12"},
};

}  // namespace

std::optional<double> parseDouble(const std::string& text) {
    try {
        return std::stod(text);
    } catch (const std::logic_error&) {  // invalid_argument or out_of_range
        return std::nullopt;
    }
}

std::optional<int32_t> parseInt32(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (const std::logic_error&) {
        return std::nullopt;
    }
}

std::string fixed(double value, int digits) { return toChars(value, std::chars_format::fixed, digits); }

std::string engineering(double value) {
    if (isIntegral(value)) return fixed(value, 1);
    double magnitude = std::fabs(value);
    const char* suffix = "";
    for (const Band& band : kBands) {
        if (magnitude >= band.atLeast) {
            magnitude = magnitude / band.divideBy * band.multiplyBy;
            suffix = band.suffix;
            break;
        }
    }
    double scaled = std::copysign(magnitude, value);
    int digits = std::fabs(scaled - std::round(scaled)) < 1e-6 ? 1 : 2;
    return fixed(scaled, digits) + suffix;
}

std::string plain(double value) {
    if (isIntegral(value)) return fixed(value, 1);
    return trimFraction(toChars(value, std::chars_format::general, 6));
}

}  // namespace torvex::number_text
