// A TVXSIM2 design on the virtual board: parameters as registers, probes as
// read-only signals, pacing and faults.

#include <cmath>
#include <string>

#include "sim/SimHost.h"

using namespace simtest;

namespace {

// Matches the "step 1e-06" line of kImage. Because of this, 3 ms of simulated time must come out
// as 3000 steps.
constexpr double kStep = 1e-6;

// 10 V over a 1k/1k divider (node 2), an RC branch (node 3) and a buck leg
// switching on net g.
const std::string kImage =
    "TVXSIM2\n"
    "step 1e-06\n"
    "node 1 in\nnode 2 mid\nnode 3 cap\nnode 4 sw\nnode 5 out\n"
    "V Vin 1 0 dc 10 reg 0x0100 Voltage\n"
    "R R1 1 2 1000 reg 0x0101 Resistance\n"
    "R R2 2 0 1000\n"
    "R R3 1 3 1000\n"
    "C C1 3 0 1e-06 reg 0x0103 Capacitance\n"
    "S Q1 1 4 gate g ron 0.01 roff 1e6 body 0.7 0.01\n"
    "D D1 0 4 vf 0.7 ron 0.01 roff 1e6\n"
    "L L1 4 5 1e-4\n"
    "C C2 5 0 1e-5\n"
    "R RL 5 0 10\n"
    "pwm g duty 0.37 period 1e-05 phase 0 reg 0x0104 DutyCycle 0x0105 Time 0x0106 Time\n"
    "probe 0x0110 Voltage v 2 0\n"
    "probe 0x0111 Voltage v 3 0\n"
    "probe 0x0112 Current i L1\n"
    "probe 0x0113 Voltage v 5 0\n";

// Fixed point with 65535 counts per volt, rounded half away from zero. volts(10) is 655350, and
// volts(-1) is -65535, stored as the word 0xFFFF0001.
constexpr uint32_t volts(double v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 65535 + (v < 0 ? -0.5 : 0.5))); }
// Inverse of volts: the word is read as signed and divided by 65535.
double asVolts(uint32_t word) { return static_cast<int32_t>(word) / 65535.0; }

// Booted with kImage and running.
class CircuitBoardTest : public BootedBoardTest {
protected:
    // The design this fixture's board is booted with.
    Bytes image() const override { return bytesOf(kImage); }
    void SetUp() override {
        BootedBoardTest::SetUp();
        // A fatal failure here skips the test body, so no test runs on an unbooted board.
        ASSERT_EQ(board().stat("boot_count"), 1);
        board().writeRegister(GLB_CTRL, 1);
    }
};

TEST_F(CircuitBoardTest, ParametersReadTheValueInForceAndWritesActAtTheNextStep) {
    // Parameter registers start at the image's values, encoded at 65535 counts per unit: 10 V,
    // 1000 ohm, and duty 0.37.
    EXPECT_EQ(board().reg(0x0100), volts(10)) << "the image's value before any write";
    EXPECT_EQ(board().reg(0x0101), 1000u * 65535u);
    EXPECT_EQ(board().reg(0x0104), static_cast<uint32_t>(std::lround(0.37 * 65535)));
    board().advance(10 * kStep);
    // The divider halves 10 V, so node 2 reads 5 V.
    EXPECT_NEAR(asVolts(board().reg(0x0110)), 5, 1e-4);

    // Raising Vin to 20 V changes the parameter at once, but the node 2 probe keeps the step
    // already computed until the next step runs.
    board().writeRegister(0x0100, volts(20));
    EXPECT_NEAR(asVolts(board().reg(0x0110)), 5, 1e-4) << "the step already taken stays";
    EXPECT_EQ(board().reg(0x0100), volts(20));
    board().advance(kStep);
    EXPECT_NEAR(asVolts(board().reg(0x0110)), 10, 1e-4) << "the next step uses it";

    // 20 V * 1k / (3k + 1k) brings node 2 back to 5 V.
    board().writeRegister(0x0101, 3000u * 65535u);  // R1 = 3k
    board().advance(kStep);
    EXPECT_NEAR(asVolts(board().reg(0x0110)), 5, 1e-4);
    EXPECT_EQ(board().stat("rejected_writes"), 0);
}

TEST_F(CircuitBoardTest, InvalidWritesAreIgnoredAndCounted) {
    board().advance(10 * kStep);
    board().writeRegister(0x0101, 0);  // R = 0
    // The capacitance word is expected to scale with 1/C (C1's 1e-6 F sits in the denominator of
    // the expected word below), so word 0 would mean an infinite capacitance.
    board().writeRegister(0x0103, 0);  // C word 0: C = infinity
    board().writeRegister(0x0104, 2 * 65535);  // duty 2
    // Three bad writes, each arriving three times, give nine rejections.
    EXPECT_EQ(board().stat("rejected_writes"), 3 * 3) << "each of the host's three copies";
    EXPECT_EQ(board().reg(0x0101), 1000u * 65535u) << "reads back the value in force";
    EXPECT_EQ(board().reg(0x0103), static_cast<uint32_t>(std::lround(6.5535e-4 * 65535 / 1e-6)));
    board().advance(kStep);
    // None of the refused values reached the circuit: the divider still gives 5 V.
    EXPECT_NEAR(asVolts(board().reg(0x0110)), 5, 1e-4);

    // A probe address accepts no write: the probe still reads the computed 5 V.
    board().writeRegister(0x0110, 12345);  // a probe is read-only
    EXPECT_NEAR(asVolts(board().reg(0x0110)), 5, 1e-4);
}

// After 3 ms the buck output is near D * Vin - (1 - D) * Vf = 3.7 - 0.441, about 3.26 V. The RC
// branch has tau = 1k * 1 uF = 1 ms, so it reads about 9.50 V.
TEST_F(CircuitBoardTest, BuckSettlesAndReportsSolverStats) {
    board().advance(3e-3);
    const double vout = asVolts(board().reg(0x0113));
    EXPECT_NEAR(vout, 0.37 * 10 - 0.63 * 0.7, 0.3);
    EXPECT_GT(asVolts(board().reg(0x0112)), 0.1);
    EXPECT_NEAR(asVolts(board().reg(0x0111)), 10 * (1 - std::exp(-3)), 1e-3) << "the RC branch, tau 1 ms";
    EXPECT_EQ(board().stat("steps"), 3000) << "the image's step applies";
    // TIME_LO reads 300000 after 3 ms, which is one count per 10 ns.
    EXPECT_EQ(board().reg(TIME_LO), 300000u);
    EXPECT_GT(board().stat("topology_cache_misses"), 0);
    EXPECT_EQ(board().stat("diode_iteration_limit"), 0);
    EXPECT_GT(board().stat("solver_load"), 0);
    EXPECT_EQ(board().stat("solver_fault"), 0);
}

// A running PWM takes a new duty at its next period; a stopped one from the
// first period after the start.
TEST_F(CircuitBoardTest, ADutyWrittenWhileStoppedActsFromTheFirstPeriod) {
    // The PWM period is 10 steps. This sequence writes duty 0 while the board is stopped,
    // restarts, and then writes 0.37 five steps into the first period.
    board().writeRegister(GLB_CTRL, 3);  // time and state back to 0, stopped
    board().writeRegister(0x0104, 0);    // duty 0: the switch never closes
    board().writeRegister(GLB_CTRL, 1);
    board().advance(5 * kStep);
    EXPECT_LT(asVolts(board().reg(0x0112)), 1e-3) << "only leakage in the first period";

    board().writeRegister(0x0104, static_cast<uint32_t>(std::lround(0.37 * 65535)));
    // At 9 us the first period is still running with duty 0. At 12 us the second period has
    // switched on at 10 us for 3.7 us, so current flows in L1.
    board().advance(4 * kStep);
    EXPECT_LT(asVolts(board().reg(0x0112)), 1e-3) << "the running period keeps duty 0";
    board().advance(3 * kStep);
    EXPECT_GT(asVolts(board().reg(0x0112)), 0.01) << "the next period switches";
}

// Probes go out encoded in frames; the same run twice gives the same bytes.
TEST_F(CircuitBoardTest, RerunsUnderTheManualClockAreBitIdentical) {
    // Each run resets time and state and streams the inductor current and the output voltage every
    // 8 steps. It runs 1 ms at duty 0.37 and then 1 ms at 0.5. It ends with the stream off and the
    // duty back at 0.37, so the second run starts from the same settings.
    auto run = [&] {
        board().writeRegister(GLB_CTRL, 3);  // time and state back to 0
        board().writeRegister(READ_BACK_ADDRESS_0, 0x0112);
        board().writeRegister(READ_BACK_ADDRESS_0 + 1, 0x0113);
        board().writeRegister(READ_BACK_CFG, streamConfig(3, 1, 2));  // every 8 steps
        board().writeRegister(GLB_CTRL, 1);
        board().advance(1e-3);
        board().writeRegister(0x0104, static_cast<uint32_t>(std::lround(0.5 * 65535)));
        board().advance(1e-3);
        board().writeRegister(READ_BACK_CFG, 0);
        board().writeRegister(0x0104, static_cast<uint32_t>(std::lround(0.37 * 65535)));
        return board().drain();
    };
    // Clears bytes streamed before the first run so that both runs return only their own frames.
    board().drain();
    const Bytes first = run();
    const Bytes second = run();
    const auto frames = parseStreamFrames(first, 2);
    // 2 ms at 8 steps of 1 us per frame gives 250 frames. Index 124 is the last frame before the
    // duty change.
    ASSERT_EQ(frames.size(), 250u);
    EXPECT_GT(asVolts(frames.back().values[1]), asVolts(frames[124].values[1])) << "duty 0.5 raises vout";
    EXPECT_EQ(first, second);
}

TEST_F(CircuitBoardTest, ASingularMatrixHaltsTheBoardWithAReason) {
    // A second board with its own serial, so that the fixture's board is left running untouched.
    OpenBoard other("TVSIM0002");
    // Two sources forcing 5 V and 6 V onto the same node make the system singular. The solver
    // faults at the first step, so no step is ever counted.
    other.boot(bytesOf("TVXSIM2\nnode 1 a\nV V1 1 0 dc 5\nV V2 1 0 dc 6\n"));
    other.writeRegister(GLB_CTRL, 1);
    other.advance(10 * kStep);
    EXPECT_EQ(other.stat("solver_fault"), 1);
    EXPECT_EQ(other.stat("running"), 0);
    EXPECT_EQ(other.stat("steps"), 0);
    char reason[256];
    ASSERT_GT(tvsim_boot_error(other.serial(), reason, sizeof reason), 0);
    EXPECT_NE(std::string(reason).find("singular"), std::string::npos) << reason;
}

TEST_F(CircuitBoardTest, AMalformedLineFailsTheBootNamingIt) {
    board().boot(bytesOf("TVXSIM2\nnode 1 a\nR R1 1 0 -5\n"));
    EXPECT_EQ(board().stat("boot_failures"), 1);
    char reason[256];
    ASSERT_GT(tvsim_boot_error(board().serial(), reason, sizeof reason), 0);
    EXPECT_EQ(std::string(reason).rfind("line 3:", 0), 0u) << reason;
}

}  // namespace
