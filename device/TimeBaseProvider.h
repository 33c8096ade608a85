#pragma once

#include <chrono>

#include "device/Clock.h"

namespace torvex {

// Elapsed time in seconds, from whatever origin the provider defines.
class TimeBaseProvider {
public:
    virtual ~TimeBaseProvider() = default;
    virtual double getTimeElapsed() const = 0;
};

// Seconds of the steady clock since construction: never paused, never stepped
// by a wall-clock adjustment. Used to time out unanswered read requests.
class SteadyTimeBase : public TimeBaseProvider {
public:
    explicit SteadyTimeBase(SteadyClock clock = realSteadyClock())
        : clock_(std::move(clock)), origin_(clock_()) {}

    double getTimeElapsed() const override {
        return std::chrono::duration<double>(clock_() - origin_).count();
    }

private:
    SteadyClock clock_;
    std::chrono::steady_clock::time_point origin_;
};

}  // namespace torvex
