/*
 * Checks the image reader on its own. One image that uses every line kind is read, and its
 * circuit, probes and parameter list are counted. Each line in a table of bad lines must throw
 * std::invalid_argument with a message that starts with the line number and names the problem.
 * Limits on nodes and unknowns are probed at the 2000 boundary.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "sim/solver/ImageReader.h"

namespace {

using namespace torvex::sim::solver;

CircuitImage read(const std::string& text) {
    return readImage({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

const std::string kHead = "TVXSIM2\nnode 1 a\nnode 2 b\n";  // lines 1-3

TEST(ImageReader, ReadsEveryLineKind) {
    const CircuitImage image = read(kHead +
                                    "step 2e-06\n"
                                    "# comment\n\n"
                                    "V Vin 1 0 dc 24 reg 0x0100 Voltage\n"
                                    "V Vac 1 2 sine 10 0.02 90 reg 0x0101 Voltage 0x0102 SinePeriod - PhaseShift\n"
                                    "V T2A 2 0 ramp 2 1\n"
                                    "I Iload 2 0 0.5 reg 0x0104 Current\n"
                                    "R R1 1 2 5 reg 0x0105 Resistance\n"
                                    "L L1 1 2 1e-4 ic 1\n"
                                    "C C1 2 0 2.2e-5 ic 3 reg 0x0107 Capacitance\n"
                                    "X T1 1 0 2 0 2 reg 0x0108 TurnsRatio\n"
                                    "D D1 0 1 vf 0.7 ron 0.01 roff 1e6\n"
                                    "T Th1 1 2 gate g vf 0.7 ron 0.01 roff 1e6\n"
                                    "S Q1 1 2 gate g ron 0.01 roff 1e6 body 0.7 0.01\n"
                                    "E A1 2 0 1 0 3 0.5 reg 0x0109 Gain 0x010a Offset\n"
                                    "M Am1 1 2 -\n"
                                    "ain In1 1 0.5 2 0 reg 0x010b Voltage - Gain - Offset\n"
                                    "aout Out1 2 1 0\n"
                                    "din Di1 en 1 reg 0x010c Integer\n"
                                    "pwm g duty 0.5 period 1e-05 phase 0 reg 0x0110 DutyCycle 0x0111 Time 0x0112 Time\n"
                                    "pwmmod Mod1 h 1 ref 5 period 1e-05 phase 0\n"
                                    "and G1 o1 g h\nor G2 o2 g h en\nxor G3 o3 g h\nnot G4 o4 g\n"
                                    "cmp K1 o5 1 2\nlatch La1 q o5 o4\n"
                                    "motor Mo1 1 0 r 1 l 0.001 ke 0.1 kt 0.1 j 0.01 b 0.001 t 0.2\n"
                                    "bat B1 2 0 12 0.05\n"
                                    "probe 0x0120 Voltage v 2 0\nprobe 0x0121 Current i L1\nprobe 0x0122 Integer d q\n"
                                    "probe 0x0123 Voltage out Out1\nprobe 0x0124 Voltage w Mo1\nprobe 0x0125 Current i Mo1\n");
    const Circuit& c = image.circuit;
    EXPECT_DOUBLE_EQ(c.stepSeconds, 2e-6);
    EXPECT_EQ(c.nodeCount, 2 + 4 + 1) << "motor and battery bring inner nodes";
    EXPECT_EQ(c.voltageSources.size(), 5u);
    EXPECT_EQ(c.diodes.size(), 3u) << "diode, thyristor, body diode";
    // Thyristor Th1 and switch Q1 both name gate net g, so they must resolve to the same net.
    EXPECT_EQ(c.diodes[1].gateNet, c.switches[0].gateNet);
    EXPECT_EQ(c.logic.size(), 6u);
    EXPECT_EQ(image.probes.size(), 6u);
    // Parameters with '-' have no register; SinePeriod is read from its second register.
    ASSERT_EQ(image.parameters.size(), 14u);
    // The fourteen registers are: Vin 1, Vac 2 (its PhaseShift is '-'), one each for Iload, R1, C1
    // and T1, A1 2, In1 1, Di1 1, and the pwm 3. Index 2 is Vac's SinePeriod, listed at 0x0103
    // with base 0x0102.
    EXPECT_EQ(image.parameters[2].address, 0x0103);
    EXPECT_EQ(image.parameters[2].base, 0x0102);
    EXPECT_DOUBLE_EQ(image.parameters[2].imageValue, 0.02);
}

TEST(ImageReader, BadLinesFailNamingTheirNumber) {
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"frobnicate 1 2", "unknown line"},
        {"R R1 1 2 0", "greater than 0"},
        {"L L1 1 2 -1e-3", "greater than 0"},
        {"C C1 1 2 nan", "finite"},
        {"R R1 1 2 inf", "finite"},
        {"R R1 1 2 5ohm", "not a number"},
        {"R R1 1 9 5", "node 9 is not declared"},
        {"R R1 1 2", "missing"},
        {"R R1 1 2 5 extra", "unexpected"},
        {"R R1 1 2 5 reg 0x0050 Resistance", "control block"},
        {"R R1 1 2 5 reg 0x0100 Voltage", "does not fit"},
        {"R R1 1 2 5 reg 0x0100", "pairs"},
        {"S Q1 1 2 ron 0.01 roff 1e6", "expected 'gate'"},
        {"pwm g duty 1.5 period 1e-5 phase 0", "0..1"},
        {"step 1.5e-8", "multiple of 10 ns"},
        {"node 1 again", "declared twice"},
        {"probe 0x0120 Voltage i nobody", "no element"},
        {"probe 0x0120 Voltage x 1", "unknown probe quantity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            // Any exception other than std::invalid_argument escapes this catch and fails the
            // test.
            read(kHead + "R Rok 1 2 1\n" + c.line + "\n");
            // Reached only when read did not throw.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("line 5: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
        }
    }
    // A repeated element name fails even when both lines are otherwise valid.
    EXPECT_THROW(read(kHead + "R R1 1 2 1\nR R1 2 0 1\n"), std::invalid_argument) << "names are unique";
    std::string huge = "TVXSIM2\n";
    // 2000 declared nodes are accepted. One voltage source then raises the unknowns to 2001, which
    // is refused. A node numbered 2001 is refused even on its own.
    for (int n = 1; n <= 2000; ++n) huge += "node " + std::to_string(n) + " n\n";
    EXPECT_NO_THROW(read(huge));
    EXPECT_THROW(read(huge + "V V1 1 0 1\n"), std::invalid_argument) << "2001 unknowns";
    EXPECT_THROW(read(kHead + "node 2001 far\n"), std::invalid_argument);
}

}  // namespace
