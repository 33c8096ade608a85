#include "device/IdleBackoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/WaitFor.h"

namespace torvex {
namespace {

using std::chrono::minutes;

// A wait of many minutes, idle or lingering, ends as soon as another thread
// calls wake(), and a wake() that comes first is not lost.
TEST(IdleBackoffTest, WakeEndsTheWait) {
    IdleBackoff backoff(minutes(10), minutes(10));
    std::atomic<int> passes{0};
    std::thread poller([&] {
        backoff.idle();
        passes.fetch_add(1);
        backoff.linger(minutes(10));
        passes.fetch_add(1);
    });
    backoff.wake();
    ASSERT_TRUE(test::waitFor([&] { return passes.load() >= 1; }));
    backoff.wake();
    poller.join();
    EXPECT_EQ(passes.load(), 2);
}

}  // namespace
}  // namespace torvex
