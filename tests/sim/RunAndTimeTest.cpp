/*
 * Checks how the global control register runs, halts and resets the board, and how the time
 * register counts. Time counts 10 ns ticks, so one 10 us step adds 1000. Most tests use the
 * fixture board, whose clock is moved by hand through advance. The last two attach their own board
 * and watch the wall clock, with a 20 s deadline so that a stall fails instead of hanging.
 */
#include <chrono>
#include <string>
#include <thread>

#include "sim/SimHost.h"

using namespace simtest;

namespace {

constexpr double kStep = 10e-6;  // the board's default step

using RunAndTimeTest = BootedBoardTest;

TEST_F(RunAndTimeTest, GlobalControlRunsHaltsAndResets) {
    struct Case {
        uint32_t value;
        bool running;
        uint32_t timeAfterTenSteps;
    };
    // 1 runs the board and 0 halts it, keeping the time; 7 also halts and keeps the time. 3 halts
    // and sets the time back to 0, so the next run counts from 10000 again.
    const Case sequence[] = {
        {1, true, 10000}, {0, false, 10000}, {1, true, 20000}, {7, false, 20000},
        {1, true, 30000}, {3, false, 0},     {1, true, 10000}, {1, true, 20000},
    };
    // A stream is configured first so that the final check can show that writing 3 stopped it.
    board().writeRegister(READ_BACK_CFG, streamConfig(4, 2, 0));
    for (const Case& c : sequence) {
        SCOPED_TRACE(c.value);
        board().writeRegister(GLB_CTRL, c.value);
        EXPECT_EQ(board().stat("running"), c.running);
        board().advance(10 * kStep);
        EXPECT_EQ(board().reg(TIME_LO), c.timeAfterTenSteps);
        EXPECT_EQ(board().reg(GLB_CTRL), c.value);
    }
    EXPECT_EQ(board().stat("streaming"), 0) << "3 resets the stream";
}

TEST_F(RunAndTimeTest, TimeCountsTenNanosecondTicksAtTheStep) {
    struct Case {
        double step;
        int steps;
        uint32_t time;
    };
    // With 1 us steps, 3 steps give 300 ticks. With 25 ns steps, 2 steps give 5 ticks. One 0.5 s
    // step gives 50,000,000 ticks.
    const Case cases[] = {{10e-6, 7, 7000}, {1e-6, 3, 300}, {25e-9, 2, 5}, {0.5, 1, 50000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Writing 3 resets the time before each case, so every count starts from 0.
        board().writeRegister(GLB_CTRL, 3);
        ASSERT_EQ(tvsim_set_step(board().serial(), c.step), TVSIM_OK);
        board().writeRegister(GLB_CTRL, 1);
        board().advance(c.steps * c.step);
        EXPECT_EQ(board().reg(TIME_LO), c.time);
    }
}

TEST_F(RunAndTimeTest, StepsFallDueOnlyWhenAWholeStepHasPassed) {
    board().writeRegister(GLB_CTRL, 1);
    // After 1.5 steps only one step has run; the next half step completes the second.
    board().advance(1.5 * kStep);
    EXPECT_EQ(board().reg(TIME_LO), 1000u);
    board().advance(0.5 * kStep);
    EXPECT_EQ(board().reg(TIME_LO), 2000u);
    EXPECT_EQ(board().stat("steps"), 2);
}

TEST_F(RunAndTimeTest, TimeWrapsAroundAtThirtyTwoBits) {
    ASSERT_EQ(tvsim_set_step(board().serial(), 1e-6), TVSIM_OK);
    ASSERT_EQ(tvsim_set_register(board().serial(), TIME_LO, 0xFFFFFFF0), TVSIM_OK);
    board().writeRegister(GLB_CTRL, 1);
    board().advance(1e-6);
    // 1 us is 100 ticks, or 0x64. 0xFFFFFFF0 + 0x64 = 0x100000054, which keeps its low 32 bits,
    // 0x54.
    EXPECT_EQ(board().reg(TIME_LO), 0x54u);
}

TEST_F(RunAndTimeTest, ReadBackOfTheTimeRegisterGivesTheTimeNow) {
    board().writeRegister(GLB_CTRL, 1);
    board().advance(3 * kStep);
    board().requestRead(TIME_LO);
    EXPECT_EQ(board().drain(), (Bytes{0x01, 0x00, 0x04, 0x00, 0xB6, 0xB8, 0x0B, 0x00}));  // 3000
}

TEST_F(RunAndTimeTest, SwitchingClocksNeverMakesTimeJump) {
    board().writeRegister(GLB_CTRL, 1);
    board().advance(100 * kStep);
    auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(tvsim_set_manual_clock(board().serial(), 0), TVSIM_OK);
    ASSERT_EQ(tvsim_set_manual_clock(board().serial(), 1), TVSIM_OK);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    uint32_t time = board().reg(TIME_LO);
    EXPECT_GE(time, 100000u);
    // Time gained during the switch may not exceed the wall time spent plus one step.
    EXPECT_LE((time - 100000) * 10e-9, wall + kStep);
    board().advance(kStep);
    // Back on the manual clock, one step adds exactly 1000 ticks.
    EXPECT_EQ(board().reg(TIME_LO), time + 1000);
    EXPECT_EQ(tvsim_set_manual_clock(board().serial(), 0), TVSIM_OK);
    // On the wall clock, advancing by hand is refused with TVSIM_E_STATE.
    EXPECT_EQ(tvsim_advance_clock(board().serial(), kStep), TVSIM_E_STATE);
}

TEST(RunAndTimeSteadyClock, BoardRunsInRealTimeButNeverAheadOfIt) {
    // This is not a fixture test, so it resets the simulator itself at the start and again at the
    // end.
    tvsim_reset();
    OpenBoard board("STEADY", false);
    board.boot(Bytes{0x42});
    auto start = std::chrono::steady_clock::now();
    board.writeRegister(GLB_CTRL, 1);
    auto deadline = start + std::chrono::seconds(20);
    while (board.reg(TIME_LO) < 100000 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    uint32_t time = board.reg(TIME_LO);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(time, 100000u) << "1 ms of simulated time did not pass within 20 s";
    EXPECT_LE(time * 10e-9, wall) << "the board ran ahead of the wall clock";
    tvsim_reset();
}

TEST(RunAndTimeSteadyClock, BoardThatCannotKeepUpFallsBehindInsteadOfChasing) {
    tvsim_reset();
    OpenBoard board("SLOW", false);
    std::string lines;
    for (int i = 0; i < 300; ++i) lines += "sine " + std::to_string(0x100 + i) + " 1000 0.001\n";
    board.bootDesign(lines);  // a step costs far more than 1 us of work
    ASSERT_EQ(tvsim_set_step(board.serial(), 1e-6), TVSIM_OK);
    auto start = std::chrono::steady_clock::now();
    board.writeRegister(GLB_CTRL, 1);
    auto deadline = start + std::chrono::seconds(20);
    while (board.stat("skipped_steps") == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    double steps = board.stat("steps");
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(board.stat("skipped_steps"), 0);
    // Simulated time, steps × 1 us, stays below wall time. The board falls behind by skipping
    // steps instead of running extra ones to catch up.
    EXPECT_LT(steps * 1e-6, wall);
    tvsim_reset();
}

}  // namespace
