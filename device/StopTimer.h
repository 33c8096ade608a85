#pragma once

#include <chrono>

#include "device/Clock.h"
#include "device/Spinlock.h"
#include "device/TimeBaseProvider.h"

namespace torvex {

// The simulation's elapsed time: runs from start(), holds still while paused,
// reads 0 once stopped. Created stopped.
//
// Run control changes it on one thread while any thread reads it, so every
// operation takes a short lock. It counts on the steady clock, so a wall-clock
// adjustment never makes the simulation time jump.
class StopTimer : public TimeBaseProvider {
public:
    explicit StopTimer(SteadyClock clock = realSteadyClock());

    double getTimeElapsed() const override;
    virtual void start();
    virtual void stop();
    virtual void pause();
    virtual void resume();

    bool isPaused() const;
    bool isStopped() const;

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    SteadyClock clock_;
    mutable Spinlock lock_;
    TimePoint startTime_;
    TimePoint pauseStart_;
    double pausedTotal_ = 0.0;
    bool paused_ = false;
    bool stopped_ = true;
};

}  // namespace torvex
