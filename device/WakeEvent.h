#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace torvex {

// An auto-reset event between two threads: one waits until notify() or its
// time-out; a notify() while nobody waits is kept for the next wait, so a
// wake-up is never lost between a check and the wait.
class WakeEvent {
public:
    void notify() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            signalled_ = true;
        }
        condition_.notify_all();
    }

    // True when woken by notify(), false at the time-out. Consumes the signal.
    template <class Rep, class Period>
    bool waitFor(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool woken = condition_.wait_for(lock, timeout, [&] { return signalled_; });
        signalled_ = false;
        return woken;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool signalled_ = false;
};

}  // namespace torvex
