/*
 * Boots text designs onto the simulated board and checks that their sine, copy and lag lines drive
 * registers step by step. Each test boots a design, writes 1 to GLB_CTRL to start stepping,
 * advances simulated time in multiples of kStep, and compares register words with values worked
 * out here in closed form. The order of lines in a design matters: a copy placed after its source
 * sees the value of the current step, and one placed before it sees the previous step's value.
 */
#include <cmath>
#include <numbers>

#include "sim/SimHost.h"

using namespace simtest;

namespace {

// Length of one board step. advance(n * kStep) is expected to run exactly n steps, which the
// expected values below depend on.
constexpr double kStep = 10e-6;

// Expected word of a sine line after a given number of steps, rounded to nearest. For example,
// amplitude 1000 and period 0.001 at step 25 give t = 2.5e-4, a quarter period, so sin is 1 and
// the result is 1000.
int32_t sineAt(double amplitude, double period, int step) {
    return int32_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * step * kStep / period)));
}

// Reads the register word as two's complement, so that negative outputs compare with negative
// expectations: the word 0xFFFFFE0B reads as -501.
int32_t signedReg(const OpenBoard& board, uint16_t address) { return int32_t(board.reg(address)); }

using BehaviourTest = SimTest;

TEST_F(BehaviourTest, DesignLinesRunInOrderOnEveryStep) {
    OpenBoard board;
    board.bootDesign(
        "# a sine, its copy, a copy taken before its source moves, and a lag\n"
        "sine 0x100 1000 0.001\n"
        "copy 0x101 0x100\n"
        "copy 0x105 0x104\r\n"
        "\tsine   260   -500.5  4e-4 \n"
        "\n"
        "lag 0x102 0x103 0.0001\n");
    // Five lines count: the comment and blank lines do not. The CRLF ending, the leading tab, the
    // extra spaces and the decimal address 260 (0x104) are all accepted.
    EXPECT_EQ(board.stat("design_lines"), 5);
    // Sets the lag's input before the start, so the lag output rises from 0 toward 10000.
    board.writeRegister(0x0103, 10000);
    board.writeRegister(GLB_CTRL, 1);

    int done = 0;
    // The steps are uneven on purpose, and each pass advances only by the difference from the last
    // one.
    for (int step : {1, 7, 10, 25, 33, 50, 75, 99, 100}) {
        SCOPED_TRACE(step);
        board.advance((step - done) * kStep);
        done = step;
        EXPECT_NEAR(signedReg(board, 0x0100), sineAt(1000, 0.001, step), 1);
        EXPECT_EQ(board.reg(0x0101), board.reg(0x0100)) << "copy after its source sees this step's value";
        EXPECT_NEAR(signedReg(board, 0x0104), sineAt(-500.5, 4e-4, step), 1);
        EXPECT_NEAR(signedReg(board, 0x0105), sineAt(-500.5, 4e-4, step - 1), 1)
            << "copy before its source sees the previous step's value";
        // The lag is first order with tau 1e-4: at step 10, t equals tau and the expected value is
        // 10000 * (1 - e^-1), about 6321.
        EXPECT_NEAR(signedReg(board, 0x0102), 10000 * (1 - std::exp(-step * kStep / 0.0001)), 1);
        if (step == 10) {
            // At step 10, t = 1e-4 is a quarter of the 4e-4 period, so the peak -500.5 rounds away
            // from zero to -501.
            EXPECT_EQ(signedReg(board, 0x0104), -501) << "negative words are two's complement";
        }
    }
}

TEST_F(BehaviourTest, LagFollowsTheHostWhenItWritesTheOutput) {
    OpenBoard board;
    // With tau = 1 s and an input of 1000, one step moves the output by only about 0.01 count. The
    // fraction has to be carried from step to step, or the output would never leave 0.
    board.bootDesign("lag 0x100 0x101 1\n");  // slow: a step moves it by a fraction of a count
    board.writeRegister(0x0101, 1000);
    board.writeRegister(GLB_CTRL, 1);
    board.advance(1000 * kStep);  // t = tau / 100
    EXPECT_NEAR(signedReg(board, 0x0100), 1000 * (1 - std::exp(-0.01)), 1) << "stalled on rounding";

    // The host overwrites the lag's own output. The lag then continues from -3000 toward 1000:
    // after 1000 steps it is 1000 - 4000 * e^-0.01, about -2960.
    board.writeRegister(0x0100, uint32_t(-3000));
    board.advance(kStep);
    EXPECT_NEAR(signedReg(board, 0x0100), -3000, 1);
    board.advance(999 * kStep);
    EXPECT_NEAR(signedReg(board, 0x0100), 1000 - 4000 * std::exp(-0.01), 1);
}

TEST_F(BehaviourTest, SaturatesAtTheWordLimits) {
    OpenBoard board;
    // An amplitude of 1e12 is far outside int32. At the quarter-period peak the words must clamp
    // to 0x7FFFFFFF and 0x80000000 instead of wrapping.
    board.bootDesign("sine 0x100 1e12 0.001\nsine 0x101 -1e12 0.001\n");
    board.writeRegister(GLB_CTRL, 1);
    board.advance(25 * kStep);  // a quarter period: the peak
    EXPECT_EQ(board.reg(0x0100), 0x7FFFFFFFu);
    EXPECT_EQ(board.reg(0x0101), 0x80000000u);
}

TEST_F(BehaviourTest, DesignWithoutTheMarkerHasNoBehaviour) {
    OpenBoard board;
    // The boot itself is accepted with this header, but the sine line is not run: the register
    // stays 0 and no design lines are counted.
    board.boot(bytesOf("TVXSIM9\nsine 0x100 1000 0.001\n"));
    ASSERT_EQ(board.stat("boot_count"), 1);
    board.writeRegister(GLB_CTRL, 1);
    board.advance(25 * kStep);
    EXPECT_EQ(board.reg(0x0100), 0u);
    EXPECT_EQ(board.stat("design_lines"), 0);
}

}  // namespace
