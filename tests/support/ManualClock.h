#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "device/Clock.h"

namespace torvex::test {

// A steady clock that moves only when the test says so.
class ManualClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Starts well away from the clock's epoch, like a real steady clock.
    ManualClock() : now_(std::make_shared<std::atomic<int64_t>>(int64_t{1000} * 1000 * 1000 * 1000)) {}

    SteadyClock source() const {
        auto now = now_;
        return [now] { return TimePoint(std::chrono::nanoseconds(now->load())); };
    }
    void advance(std::chrono::nanoseconds step) { now_->fetch_add(step.count()); }
    void advanceSeconds(double seconds) { advance(std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9))); }

private:
    std::shared_ptr<std::atomic<int64_t>> now_;
};

}  // namespace torvex::test
