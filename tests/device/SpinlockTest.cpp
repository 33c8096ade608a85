#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "device/Spinlock.h"

namespace torvex {
namespace {

// Threads hammering one lock, with more threads than cores so that waiters
// reach the sleeping phase: no update may be lost.
TEST(SpinlockTest, ExcludesUnderContention) {
    Spinlock lock;
    int64_t counter = 0;
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard<Spinlock> guard(lock);
                int64_t seen = counter;
                if (i % 1000 == 0) std::this_thread::yield();  // widen the window a holder is inside
                counter = seen + 1;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
    EXPECT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
}

}  // namespace
}  // namespace torvex
