#pragma once

#include <atomic>
#include <cstdint>

namespace torvex {

// A one-byte lock for the short copies on the streaming path (FIFO, device,
// parser notifications, pending reads). A waiter yields for its first 100
// failed attempts, then sleeps 10 µs between attempts, so a long holder (a
// driver call blocked up to its pipe time-out) does not burn a core.
// Not recursive: a thread that takes it twice waits forever.
// Satisfies BasicLockable, so std::lock_guard<Spinlock> works.
class Spinlock {
public:
    Spinlock() = default;
    Spinlock(const Spinlock&) = delete;
    Spinlock& operator=(const Spinlock&) = delete;

    void lock() noexcept {
        if (state_.exchange(1, std::memory_order_acquire) == 0) return;
        lockContended();
    }
    bool try_lock() noexcept { return state_.exchange(1, std::memory_order_acquire) == 0; }
    void unlock() noexcept { state_.store(0, std::memory_order_release); }

private:
    void lockContended() noexcept;

    std::atomic<uint8_t> state_{0};
};

}  // namespace torvex
