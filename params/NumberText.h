#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Number parsing and the text forms shared by the parameter kinds.
namespace torvex::number_text {

// As std::stod: leading white space skipped, trailing characters ignored;
// no number, or a magnitude out of the double range, gives nothing.
std::optional<double> parseDouble(const std::string& text);

// As std::stoi: base 10, within the signed 32-bit range.
std::optional<int32_t> parseInt32(const std::string& text);

// Fixed notation with the given digits after the point, independent of locale.
std::string fixed(double value, int digits);

// Integral values as fixed with one digit (4700.0); others scaled into an
// engineering band with a suffix and written with one digit when whole, else
// two (4.70e-3, 1.50e3, 2.0e-3). Negative values take the band of their magnitude.
std::string engineering(double value);

// Integral values as fixed with one digit; others with six significant digits
// and no trailing zeros after the point (2.5, 1.25e-05).
std::string plain(double value);

}  // namespace torvex::number_text
