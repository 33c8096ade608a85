#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace torvex::sim::solver {

// How a register word holds a value: the board's side of the host's
// parameter encodings. One unit is 65535 counts.
enum class Codec : uint8_t {
    Voltage, Current, Gain, Offset, Torque, Flux,  // signed
    DutyCycle, TurnsRatio, Friction,               // unsigned
    Inductance, Capacitance, Inertia,              // unsigned, 42.94837 / x
    Time,                                          // 10 ns units
    PhaseShift,                                    // degrees, a turn is 65535
    Resistance,                                    // R word; 1/R in the next register
    SinePeriod,                                    // period in 10 ns in the next register
    Integer,
    BoolParameter,
};

std::optional<Codec> codecNamed(std::string_view name);

// The value of `word` (for Resistance and SinePeriod: of the register that
// carries the value, see valueRegisterOffset).
double decode(Codec codec, uint32_t word);
// The word for `value`, rounded and saturated to the word's range.
uint32_t encode(Codec codec, double value);
// Resistance and SinePeriod keep a second register the host also writes:
// which of the two carries the value the board reads (0 or 1), and the
// word of the other one.
int valueRegisterOffset(Codec codec);
uint32_t encodeCompanion(Codec codec, double value);
bool hasCompanion(Codec codec);

}  // namespace torvex::sim::solver
