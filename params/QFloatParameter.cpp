/*
 * Converts between a real value and one 32-bit register word through the std domain. set runs
 * rangeOk and then discretize, which stores the word from std_to_bin and returns the value that
 * word decodes to. read and fastRead go the other way, through decode and wordNumber. Each path
 * that changes value also changes word. generateRegisters sends word. The constructor derives min
 * and max once from the other fields.
 */
#include "params/QFloatParameter.h"

#include <algorithm>
#include <cmath>

#include "log/Logger.h"
#include "params/NumberText.h"

namespace torvex {

namespace {

constexpr double kCountsPerStd = 65535.0;
constexpr double kTwoPow31 = 2147483648.0;
constexpr double kTwoPow32 = 4294967296.0;
constexpr double kSignedWordMax = kTwoPow31 - 1;    // 2147483647
constexpr double kUnsignedWordMax = kTwoPow32 - 1;  // 4294967295

// The low 32 bits of an integral word in the signed or unsigned word range.
uint32_t lowWord(double integralWord) { return static_cast<uint32_t>(static_cast<int64_t>(integralWord)); }

}  // namespace

// With scale 1, no offset and an unsigned word, min is 0 and max is 65537; when inverted, the ends
// decode to infinity and 1/65537.
QFloatParameter::QFloatParameter(int32_t address, std::string unit, double scale, double offset, bool inverted,
                                 bool isSigned)
    : Parameter(address, std::move(unit)),
      scale(scale == 0.0 ? 1.0 : scale),
      offset(offset),
      inverted(inverted),
      isSigned(isSigned) {
    // The word range fixes the std range; its ends map to the real limits
    // (an end that decodes to a zero reciprocal gives an infinity).
    double stdLow = isSigned ? -kSignedWordMax / kCountsPerStd : 0.0;
    double stdHigh = (isSigned ? kSignedWordMax : kUnsignedWordMax) / kCountsPerStd;
    double a = QFloatParameter::std_to_real(stdLow);
    double b = QFloatParameter::std_to_real(stdHigh);
    // Takes the smaller and the larger end, since a negative scale or inversion can reverse them.
    max = std::max(a, b);
    min = std::min(a, b);
}

QFloatParameter::QFloatParameter(int32_t address, std::string unit, double scale, bool isSigned)
    : QFloatParameter(address, std::move(unit), scale, 0.0, false, isSigned) {}

CheckResult QFloatParameter::setAndCheck(const std::string& text) {
    std::optional<double> x = number_text::parseDouble(text);
    if (!x) return {"Format error", false};
    // Text such as "nan" ends here, as every comparison with NaN is false.
    if (!rangeOk(*x)) return {"Updated to available resolution", false};
    if (!set(*x)) return {"Conversion error.", false};
    return {"", true};
}

std::string QFloatParameter::getString() const { return number_text::engineering(value); }

bool QFloatParameter::set(const std::string& text) {
    std::optional<double> x = number_text::parseDouble(text);
    return x && set(*x);
}

bool QFloatParameter::set(double x) {
    if (!rangeOk(x)) return false;
    // Stores the value the word decodes to: with scale 1, x = 0.5 gives word 32768 and a value of
    // about 0.500008.
    value = discretize(x);
    return true;
}

std::vector<Register> QFloatParameter::generateRegisters() const {
    return {Register{static_cast<uint32_t>(address), lowWord(word)}};
}

void QFloatParameter::read(const std::vector<Register>& registers) {
    for (const Register& reg : registers) {
        if (!holds(reg)) continue;
        double decoded = decode(reg.value);
        // A register out of range changes neither value nor word; the last accepted register wins.
        if (!rangeOk(decoded)) continue;
        value = decoded;
        word = wordNumber(reg.value);
    }
}

void QFloatParameter::fastRead(const Register& reg) {
    if (!holds(reg)) return;
    // With a positive scale, an unsigned inverted element reading word 0 stores infinity here.
    value = decode(reg.value);
    word = wordNumber(reg.value);
}

bool QFloatParameter::rangeOk(double x) const { return x <= max && x >= min; }

double QFloatParameter::real_to_std(double x) const { return offset + scale * (inverted ? 1.0 / x : x); }

double QFloatParameter::std_to_real(double s) const {
    double r = (s - offset) / scale;
    return inverted ? 1.0 / r : r;
}

double QFloatParameter::discretize(double x) {
    word = std_to_bin(real_to_std(x));
    return std_to_real(bin_to_std(lowWord(word)));
}

double QFloatParameter::std_to_bin(double s) const {
    // Cut toward zero, not floor: a negative sum moves up to zero.
    double counts = std::trunc(s * kCountsPerStd + 0.5);
    // A NaN std value gives word 0; infinities are clamped on the next line.
    if (std::isnan(counts)) return 0.0;
    // The range check keeps accepted values inside the word range; clamping
    // keeps any other input from overflowing the conversion below.
    counts = std::clamp(counts, isSigned ? -kTwoPow31 : 0.0, isSigned ? kSignedWordMax : kUnsignedWordMax);
    return static_cast<double>(static_cast<int64_t>(counts));  // a zero is +0.0
}

double QFloatParameter::xxxbin_to_std(double word) const {
    double number = isSigned && word >= kTwoPow31 ? word - kTwoPow32 : word;
    double s = number / kCountsPerStd;
    // The log line is built only when DEBUG is enabled.
    if (log.enabled(LogLevel::DEBUG)) log << LogLevel::DEBUG << " bin_to_std " << s << std::endl;
    return s;
}

double QFloatParameter::bin_to_std(uint32_t word) const {
    // A signed word is read as int32_t: 0xFFFFFFFF is -1, giving -1/65535.
    return isSigned ? static_cast<int32_t>(word) / kCountsPerStd : word / kCountsPerStd;
}

std::string QFloatParameter::xgetString() const { return number_text::plain(value); }

double QFloatParameter::wordNumber(uint32_t registerWord) const {
    // Matches the form std_to_bin returns, so getWord reports 0xFFFFFFFF as -1.0 when signed and
    // as 4294967295.0 otherwise.
    return isSigned ? static_cast<double>(static_cast<int32_t>(registerWord)) : static_cast<double>(registerWord);
}

}  // namespace torvex
