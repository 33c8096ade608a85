/*
 * Drives one simulated board through boot and run control, and checks several things against each
 * call: the session state, the board's own running statistic, the elapsed-time counter and the
 * timing register. Each test works on the BoardSession handle `board` and boots a program first,
 * because run-control calls made before a program is loaded leave the state idle.
 */
#include <chrono>

#include "BoardSession.h"
#include "support/WaitFor.h"

namespace torvex::test {
namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady-clock duration to floating seconds so wall-clock spans can be compared with
// elapsed(); 150 ms becomes 0.15.
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Eight image chunks: the boot lasts long enough to be seen.
std::string largeImage() { return std::string(8 << 20, 'x'); }

TEST_F(BoardSession, StateFollowsBootAndRunControl) {
    // All three output pointers may be null and the call still succeeds.
    EXPECT_EQ(tv_get_state(board, nullptr, nullptr, nullptr), TV_OK);
    EXPECT_EQ(state(), TV_STATE_IDLE);
    EXPECT_EQ(tv_start(board), TV_OK);  // nothing to run yet
    EXPECT_EQ(state(), TV_STATE_IDLE);

    // controlSignals() plus one extra Voltage signal; load returns 0 on success, and the state is
    // checked at once, while booting is still under way.
    ASSERT_EQ(load(largeImage(), controlSignals() + std::vector<SignalEntry>{{"v", "Voltage", 0x0100}}), 0) << lastError();
    EXPECT_EQ(state(), TV_STATE_BOOTING);
    EXPECT_EQ(tv_start(board), TV_OK);  // ignored while booting
    // Booting ends in STOPPED, not RUNNING, so the start ignored above did not take effect later
    // either.
    ASSERT_TRUE(waitForState(TV_STATE_STOPPED));
    EXPECT_EQ(stat("running"), 0);

    struct Step {
        const char* call;
        int (*run)(void*);
        int state;
        double boardRunning;
    };
    const Step steps[] = {
        {"start", tv_start, TV_STATE_RUNNING, 1},   {"pause", tv_pause, TV_STATE_PAUSED, 0},
        {"resume", tv_resume, TV_STATE_RUNNING, 1}, {"stop", tv_stop, TV_STATE_STOPPED, 0},
        {"resume", tv_resume, TV_STATE_RUNNING, 1},  // runs the board, the timer stays stopped
        {"stop", tv_stop, TV_STATE_STOPPED, 0},
    };
    // The call's code and the reported state are checked at once, but the board's running
    // statistic is polled, because it follows the call only once the board has acted on it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.call);
        EXPECT_EQ(step.run(board), TV_OK);
        EXPECT_EQ(state(), step.state);
        EXPECT_TRUE(waitFor([&] { return stat("running") == step.boardRunning; }));
    }
}

TEST_F(BoardSession, ElapsedTimeLeavesOutPauses) {
    bootProgram();
    const auto beforeStart = Clock::now();
    ASSERT_EQ(tv_start(board), TV_OK);
    // Lets more than 20 ms build up, so the pause below freezes a nonzero value.
    ASSERT_TRUE(waitFor([&] { return elapsed() > 0.02; }));

    ASSERT_EQ(tv_pause(board), TV_OK);
    const auto paused = Clock::now();
    const double atPause = elapsed();
    // Time passes, the elapsed time does not.
    ASSERT_TRUE(waitFor([&] { return Clock::now() - paused > std::chrono::milliseconds(150); }));
    // Exact equality: a paused timer must not move at all.
    EXPECT_EQ(elapsed(), atPause);

    // beforeResume − paused is a lower bound on the pause, since the pause took effect before
    // `paused` was taken and the resume after `beforeResume`; 0.3 s since start with 0.15 s paused
    // caps elapsed at 0.151 s.
    const auto beforeResume = Clock::now();
    ASSERT_EQ(tv_resume(board), TV_OK);
    ASSERT_TRUE(waitFor([&] { return elapsed() > atPause + 0.02; }));
    const double running = elapsed();
    const auto afterQuery = Clock::now();
    // At most the time since start less the shortest the pause can have been.
    EXPECT_LE(running, seconds(afterQuery - beforeStart) - seconds(beforeResume - paused) + 1e-3);

    ASSERT_EQ(tv_stop(board), TV_OK);
    // Stopping resets elapsed to zero.
    EXPECT_EQ(elapsed(), 0.0);
    ASSERT_EQ(tv_resume(board), TV_OK);  // a stopped timer is not resumed
    EXPECT_EQ(state(), TV_STATE_RUNNING);
    EXPECT_EQ(elapsed(), 0.0);
    // Only start restarts the timer after a stop.
    ASSERT_EQ(tv_start(board), TV_OK);
    EXPECT_TRUE(waitFor([&] { return elapsed() > 0.0; }));
}

TEST_F(BoardSession, ExecutionIndexReachesTheTimingRegister) {
    bootProgram();
    struct Case {
        int index;
        int result;
        uint32_t timingCtrl;  // as the board holds it afterwards
    };
    const Case cases[] = {
        {3, TV_OK, 0x307},
        {0, TV_OK, 0x000},
        {7, TV_OK, 0x77F},
        {8, TV_E_INVALID_ARGUMENT, 0x77F},
        {-1, TV_E_INVALID_ARGUMENT, 0x77F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Indices 0..7 are accepted; 8 and −1 fail and leave the register at 0x77F from the
        // index-7 case, so a refused call changes nothing.
        EXPECT_EQ(tv_set_execution_index(board, c.index), c.result);
        if (c.result != TV_OK) {
            EXPECT_EQ(lastError(), "execution index must be 0..7");
        }
        // Flushed first so the register read back reflects the call just made.
        flush("vout");
        EXPECT_EQ(reg(kTimingCtrl), c.timingCtrl);
    }
}

}  // namespace
}  // namespace torvex::test
