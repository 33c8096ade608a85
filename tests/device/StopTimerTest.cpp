#include <gtest/gtest.h>

#include "device/StopTimer.h"
#include "support/ManualClock.h"

namespace torvex {
namespace {

using test::ManualClock;

class StopTimerTest : public ::testing::Test {
protected:
    ManualClock clock;
    StopTimer timer{clock.source()};
};

TEST_F(StopTimerTest, CreatedStoppedReadsZero) {
    clock.advanceSeconds(5);
    EXPECT_DOUBLE_EQ(timer.getTimeElapsed(), 0.0);
    EXPECT_TRUE(timer.isStopped());
}

// start at 0, pause at 2, resume at 5: the paused stretch does not count.
TEST_F(StopTimerTest, PausedTimeIsLeftOut) {
    timer.start();
    clock.advanceSeconds(2);
    timer.pause();
    EXPECT_DOUBLE_EQ(timer.getTimeElapsed(), 2.0);
    clock.advanceSeconds(1);
    timer.pause();  // a second pause must not move the pause start
    clock.advanceSeconds(2);
    EXPECT_DOUBLE_EQ(timer.getTimeElapsed(), 2.0);
    timer.resume();
    clock.advanceSeconds(1);
    EXPECT_DOUBLE_EQ(timer.getTimeElapsed(), 3.0);
    timer.resume();  // not paused: no effect
    EXPECT_DOUBLE_EQ(timer.getTimeElapsed(), 3.0);

    timer.stop();
    EXPECT_DOUBLE_EQ(timer.getTimeElapsed(), 0.0);

    // A new start forgets earlier pauses.
    timer.start();
    clock.advanceSeconds(1.5);
    EXPECT_DOUBLE_EQ(timer.getTimeElapsed(), 1.5);
}

}  // namespace
}  // namespace torvex
