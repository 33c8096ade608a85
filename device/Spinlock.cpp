#include "device/Spinlock.h"

#include <chrono>
#include <thread>

namespace torvex {

void Spinlock::lockContended() noexcept {
    constexpr int kYieldingAttempts = 100;
    int failures = 1;
    for (;;) {
        // Wait on a plain load so waiters do not keep stealing the cache line.
        while (state_.load(std::memory_order_relaxed) != 0) {
            if (failures < kYieldingAttempts) {
                std::this_thread::yield();
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(10));
            }
            ++failures;
        }
        if (state_.exchange(1, std::memory_order_acquire) == 0) return;
        ++failures;
    }
}

}  // namespace torvex
