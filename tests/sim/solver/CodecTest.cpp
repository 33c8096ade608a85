// The board decodes register words with codecs of its own; here they meet the
// host's encodings, which the board's code never links against.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "params/AddressedParameterFactory.h"
#include "sim/solver/Codec.h"

namespace {

using torvex::sim::solver::Codec;

TEST(SolverCodec, DecodesWhatTheHostEncodes) {
    const struct {
        const char* type;
        Codec codec;
        double value;
    } cases[] = {
        {"Voltage", Codec::Voltage, 24},       {"Voltage", Codec::Voltage, -3.3},
        {"Current", Codec::Current, -0.5},     {"Gain", Codec::Gain, 2.5},
        {"Offset", Codec::Offset, -1.25},      {"Torque", Codec::Torque, 0.2},
        {"DutyCycle", Codec::DutyCycle, 0.37}, {"TurnsRatio", Codec::TurnsRatio, 10},
        {"Friction", Codec::Friction, 1e-3},   {"Inductance", Codec::Inductance, 100e-6},
        {"Capacitance", Codec::Capacitance, 220e-6}, {"Inertia", Codec::Inertia, 0.01},
        {"Time", Codec::Time, 1e-5},           {"Time", Codec::Time, 2.5e-3},
        {"PhaseShift", Codec::PhaseShift, -90}, {"Resistance", Codec::Resistance, 5},
        {"Resistance", Codec::Resistance, 4700}, {"SinePeriod", Codec::SinePeriod, 0.02},
        {"Integer", Codec::Integer, 7},
    };
    torvex::AddressedParameterFactory factory;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.value));
        auto parameter = factory.createAddressedParameter(c.type, 0x0100);
        // set must accept the value before any registers are generated.
        ASSERT_TRUE(parameter->set(c.value));
        const auto registers = parameter->generateRegisters();
        // The value word is found at the offset the board's codec uses. The host must produce a
        // register at that address.
        const uint32_t carrier = 0x0100 + torvex::sim::solver::valueRegisterOffset(c.codec);
        const auto word = std::find_if(registers.begin(), registers.end(), [&](const auto& r) { return r.address == carrier; });
        ASSERT_NE(word, registers.end());
        // Within the word's resolution at this value.
        const double decoded = torvex::sim::solver::decode(c.codec, word->value);
        // The first check compares against the host's own reading, within 1e-4 relative. The
        // second compares against the requested value more loosely; for 24 V it allows 0.048 plus
        // 2e-5.
        EXPECT_NEAR(decoded, parameter->getDouble(), std::fabs(parameter->getDouble()) * 1e-4 + 1e-9);
        EXPECT_NEAR(decoded, c.value, std::fabs(c.value) * 2e-3 + 2e-5);
        // The board's own words (parameters read back after boot) agree to a count.
        const uint32_t ours = torvex::sim::solver::encode(c.codec, c.value);
        // The unsigned difference is reinterpreted as signed. A host word one above ours gives
        // 0xFFFFFFFF, which reads as -1 and passes.
        EXPECT_LE(std::abs(static_cast<int32_t>(ours - word->value)), 1) << ours << " vs " << word->value;
    }
}

}  // namespace
