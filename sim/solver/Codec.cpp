/*
 * Converts between physical parameter values and the 32-bit register words the host writes. Each
 * Codec maps to one of a few word forms: fixed point with 65535 counts per unit (signed or
 * unsigned), reciprocal, 10 ns ticks, fractions of a turn, plain counts or flags. decode and
 * encode switch on that form, and encode rounds and saturates through signedWord or unsignedWord.
 * Resistance and SinePeriod also own a companion register: valueRegisterOffset says which of the
 * pair carries the value, and encodeCompanion gives the word of the other.
 */
#include "sim/solver/Codec.h"

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace torvex::sim::solver {

namespace {

// One unit is 65535 counts, so 2.5 V encodes as round(163837.5) = 163838.
constexpr double kCounts = 65535.0;
// Reciprocal kinds count 1/x in board ticks: word = 6.5535e-4 * 65535 / x.
constexpr double kReciprocal = 6.5535e-4 * kCounts;
// Ticks are 10 ns, so 1 ms is 100000 ticks.
constexpr double kTicksPerSecond = 1e8;
// The phase increment per 10 ns tick of a sine of period T, in a 32-bit word:
// (2^32 - 1) * 2 pi * 10 ns / T.
constexpr double kPhaseWordTimesPeriod = 4294967295.0 * 2 * std::numbers::pi * 1e-8;

// The kind names accepted in `reg` and `probe` clauses. codecNamed searches them linearly by
// exact, case-sensitive match.
constexpr std::array<std::pair<std::string_view, Codec>, 18> kNames{{
    {"Voltage", Codec::Voltage},       {"Current", Codec::Current},       {"Gain", Codec::Gain},
    {"Offset", Codec::Offset},         {"Torque", Codec::Torque},         {"Flux", Codec::Flux},
    {"DutyCycle", Codec::DutyCycle},   {"TurnsRatio", Codec::TurnsRatio}, {"Friction", Codec::Friction},
    {"Inductance", Codec::Inductance}, {"Capacitance", Codec::Capacitance}, {"Inertia", Codec::Inertia},
    {"Time", Codec::Time},             {"PhaseShift", Codec::PhaseShift}, {"Resistance", Codec::Resistance},
    {"SinePeriod", Codec::SinePeriod}, {"Integer", Codec::Integer},       {"BoolParameter", Codec::BoolParameter},
}};

// Rounds to the nearest count, saturates to the int32 range and stores the result as a
// two's-complement word; NaN gives 0. For example, -1.0 V is -65535 counts, giving the word
// 0xFFFF0001.
uint32_t signedWord(double counts) {
    if (std::isnan(counts)) return 0;
    const double r = std::round(counts);
    if (r <= std::numeric_limits<int32_t>::min()) return static_cast<uint32_t>(std::numeric_limits<int32_t>::min());
    if (r >= std::numeric_limits<int32_t>::max()) return static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    return static_cast<uint32_t>(static_cast<int32_t>(r));
}

// Written as !(counts > 0) so that NaN, zero and negative values all give 0. Counts at or above
// 2^32 - 1 saturate to the all-ones word.
uint32_t unsignedWord(double counts) {
    if (!(counts > 0)) return 0;
    const double r = std::round(counts);
    return r >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(r);
}

// Reads the word as two's complement, the inverse of signedWord.
double asSigned(uint32_t word) { return static_cast<double>(static_cast<int32_t>(word)); }

}  // namespace

std::optional<Codec> codecNamed(std::string_view name) {
    for (const auto& [n, c] : kNames)
        if (n == name) return c;
    return std::nullopt;
}

namespace {

// The few ways a word holds a value.
enum class Form { Signed, Unsigned, Reciprocal, Ticks, Turns, Count, Flag };

// The trailing return is reached only for a value outside the enumerators.
Form formOf(Codec codec) {
    switch (codec) {
    case Codec::Voltage:
    case Codec::Current:
    case Codec::Gain:
    case Codec::Offset:
    case Codec::Torque:
    case Codec::Flux:
        return Form::Signed;
    case Codec::DutyCycle:
    case Codec::TurnsRatio:
    case Codec::Friction:
    case Codec::Resistance:
        return Form::Unsigned;
    case Codec::Inductance:
    case Codec::Capacitance:
    case Codec::Inertia:
        return Form::Reciprocal;
    case Codec::Time:
    case Codec::SinePeriod:
        return Form::Ticks;
    case Codec::PhaseShift:
        return Form::Turns;
    case Codec::Integer:
        return Form::Count;
    case Codec::BoolParameter:
        return Form::Flag;
    }
    return Form::Count;
}

}  // namespace

// A Reciprocal word of 0 decodes to 0 instead of dividing by zero. For example, an Inductance word
// of 42948 decodes to about 0.001 H. For Turns, 65535 counts are 360 degrees, so 16384 decodes to
// about 90 degrees.
double decode(Codec codec, uint32_t word) {
    switch (formOf(codec)) {
    case Form::Signed:
        return asSigned(word) / kCounts;
    case Form::Unsigned:
        return word / kCounts;
    case Form::Reciprocal:
        return word == 0 ? 0.0 : kReciprocal / word;
    case Form::Ticks:
        return word / kTicksPerSecond;
    case Form::Turns:
        return asSigned(word) / kCounts * 360.0;
    case Form::Count:
        return word;
    case Form::Flag:
        return word != 0;
    }
    return 0;
}

// A Reciprocal value of zero, a negative value or NaN encodes as 0, which decode maps back to 0.
// For example, 1 mH gives 42.94837 / 0.001 = 42948.37, which rounds to 42948. Flags encode any
// non-zero value as 1.
uint32_t encode(Codec codec, double value) {
    switch (formOf(codec)) {
    case Form::Signed:
        return signedWord(value * kCounts);
    case Form::Unsigned:
        return unsignedWord(value * kCounts);
    case Form::Reciprocal:
        return value > 0 ? unsignedWord(kReciprocal / value) : 0;
    case Form::Ticks:
        return unsignedWord(value * kTicksPerSecond);
    case Form::Turns:
        return signedWord(value / 360.0 * kCounts);
    case Form::Count:
        return unsignedWord(value);
    case Form::Flag:
        return value != 0;
    }
    return 0;
}

bool hasCompanion(Codec codec) { return codec == Codec::Resistance || codec == Codec::SinePeriod; }

// SinePeriod's value sits in the register after the base address; every other kind carries its
// value at the base.
int valueRegisterOffset(Codec codec) { return codec == Codec::SinePeriod ? 1 : 0; }

// Non-positive and NaN values give 0. For Resistance the companion holds 1/R in 65535 counts, so
// 10 ohms gives round(6553.5) = 6554.
uint32_t encodeCompanion(Codec codec, double value) {
    if (!(value > 0)) return 0;
    if (codec == Codec::Resistance) return unsignedWord(kCounts / value);          // 1/R
    if (codec == Codec::SinePeriod) return unsignedWord(kPhaseWordTimesPeriod / value);  // phase step
    return 0;
}

}  // namespace torvex::sim::solver
