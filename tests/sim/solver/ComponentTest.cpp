// Each kind of element in a small circuit whose settled state is known.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim/CircuitDesign.h"

namespace {

// Runs the image (probe 0x0200 is read) for `seconds` at 1 us; returns the
// probe's value, decoded as volts or amps (65535 counts per unit).
double settled(const std::string& lines, double seconds) {
    // The TVXSIM2 header line is added here, so the cases hold only element lines.
    const std::string image = "TVXSIM2\n" + lines;
    torvex::sim::CircuitDesign design({reinterpret_cast<const uint8_t*>(image.data()), image.size()});
    // The registers cover the whole 16-bit address space and all start at zero.
    std::vector<uint32_t> registers(0x10000, 0);
    design.boot(registers);
    // One step per microsecond: 1e-5 s runs 10 steps and 0.1 s runs 100000. A step that returns
    // false fails the case and prints the design's fault text.
    for (int k = 0; k < std::lround(seconds / 1e-6); ++k) EXPECT_TRUE(design.step(100)) << design.fault();
    design.refresh(0x0200, registers);
    // The word is read as signed, so a negative current such as -0.0625 A decodes below zero. 2.5
    // V is about 163838 counts.
    return static_cast<int32_t>(registers[0x0200]) / 65535.0;
}

TEST(SolverComponents, SettleWhereTheCircuitSaysTheyShould) {
    // These match the motor line of that case, so the expected speed is (0.1*12 - 1*0.05) /
    // (0.1*0.1 + 1*0.001) = 104.5.
    const double kt = 0.1, ke = 0.1, r = 1, b = 1e-3, torque = 0.05, volts = 12;
    // Worked values: 10 V over ratio 4 gives 2.5 V, whose 0.25 A in 10 ohm reflects as 0.0625 A on
    // the primary. 2 V times 3 plus 0.5 gives 6.5 V. 12 V behind 0.5 ohm into 5.5 ohm gives 11 V.
    // 0.2 A into 10 ohm gives 2 V. (10 - 0.7) / 10.01 is about 0.929 A through the thyristor.
    const struct {
        const char* name;
        std::string lines;
        double seconds, expected, tolerance;
    } cases[] = {
        {"transformer steps down by its ratio", "node 1 p\nnode 2 s\nV V1 1 0 10\nX T1 1 0 2 0 4\nR R1 2 0 10\nprobe 0x0200 Voltage v 2 0\n", 1e-5, 2.5, 1e-4},
        {"primary carries the secondary's current / ratio", "node 1 p\nnode 2 s\nV V1 1 0 10\nX T1 1 0 2 0 4\nR R1 2 0 10\nprobe 0x0200 Current i V1\n", 1e-5, -0.0625, 1e-4},
        {"amplifier: gain and offset", "node 1 i\nnode 2 o\nV V1 1 0 2\nE A1 2 0 1 0 3 0.5\nR R1 2 0 100\nprobe 0x0200 Voltage v 2 0\n", 1e-5, 6.5, 1e-4},
        {"ammeter output at 1 V/A", "node 1 a\nnode 2 b\nnode 3 m\nV V1 1 0 5\nM Am1 1 2 3\nR R1 2 0 10\nprobe 0x0200 Voltage v 3 0\n", 1e-5, 0.5, 1e-4},
        {"battery: emf behind its resistance", "node 1 p\nbat B1 1 0 12 0.5\nR R1 1 0 5.5\nprobe 0x0200 Voltage v 1 0\n", 1e-5, 11, 1e-4},
        {"current source draws from p", "node 1 a\nI I1 1 0 0.2\nR R1 1 0 10\nprobe 0x0200 Voltage v 1 0\n", 1e-5, -2, 1e-4},
        {"analog input drives its node", "node 1 a\nain In1 1 1.5 2 0.5\nR R1 1 0 10\nprobe 0x0200 Voltage v 1 0\n", 1e-5, 3.5, 1e-4},
        {"motor speed: (kt v - r t) / (kt ke + r b)",
         "node 1 a\nV V1 1 0 12\nmotor Mo1 1 0 r 1 l 0.001 ke 0.1 kt 0.1 j 1e-4 b 0.001 t 0.05\nprobe 0x0200 Voltage w Mo1\n", 0.1,
         (kt * volts - r * torque) / (kt * ke + r * b), 0.02},
        {"thyristor holds after its gate pulse", "node 1 a\nnode 2 k\nV V1 1 0 10\nT Th1 1 2 gate g vf 0.7 ron 0.01 roff 1e6\nR R1 2 0 10\npwm g duty 0.1 period 1 phase 0\nprobe 0x0200 Current i Th1\n", 0.2, 0.93, 1e-3},
        {"comparator and latch set by a rising ramp", "node 1 r\nnode 2 ref\nnode 3 o\nV Vr 1 0 ramp 1000 0\nV Vref 2 0 0.5\nR R1 1 0 1\nR R2 2 0 1\ncmp K1 c 1 2\nlatch La1 q c never\nnode 4 s\nS Q1 3 0 gate q ron 1 roff 1e6\nV Vo 4 0 1\nR R3 4 3 1\nprobe 0x0200 Voltage v 3 0\n", 1e-3, 0.5, 1e-3},
        {"PWM through a not gate: duty 0.25 inverted, averaged by RC", "node 1 s\nnode 2 f\nnode 3 m\nV V1 1 0 1\nS Q1 1 3 gate n ron 0.001 roff 1e9\nR R0 3 0 1\nR R1 3 2 1000\nC C1 2 0 1e-5\npwm g duty 0.25 period 1e-5 phase 0\nnot N1 n g\nprobe 0x0200 Voltage v 2 0\n", 0.1, 0.75, 5e-3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(settled(c.lines, c.seconds), c.expected, c.tolerance);
    }
}

}  // namespace
