/*
 * Keeps the simulation time as a start point, the start of the current pause and the seconds
 * already spent paused, all under a spinlock. Each method reads the clock before taking the lock,
 * so the clock call never lengthens the hold.
 */
#include "device/StopTimer.h"

#include <mutex>

namespace torvex {

namespace {

double secondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count()) / 1e9;
}

}  // namespace

StopTimer::StopTimer(SteadyClock clock) : clock_(std::move(clock)), startTime_(clock_()), pauseStart_(startTime_) {}

void StopTimer::start() {
    TimePoint now = clock_();
    std::lock_guard<Spinlock> guard(lock_);
    startTime_ = now;
    pausedTotal_ = 0.0;
    paused_ = false;
    stopped_ = false;
}

void StopTimer::stop() {
    std::lock_guard<Spinlock> guard(lock_);
    stopped_ = true;
}

void StopTimer::pause() {
    TimePoint now = clock_();
    std::lock_guard<Spinlock> guard(lock_);
    if (paused_) return;
    paused_ = true;
    pauseStart_ = now;
}

void StopTimer::resume() {
    TimePoint now = clock_();
    std::lock_guard<Spinlock> guard(lock_);
    if (!paused_) return;
    paused_ = false;
    pausedTotal_ += secondsBetween(pauseStart_, now);
}

double StopTimer::getTimeElapsed() const {
    TimePoint now = clock_();
    std::lock_guard<Spinlock> guard(lock_);
    if (stopped_) return 0.0;
    TimePoint end = paused_ ? pauseStart_ : now;
    // Example: started at 0, paused at 3 and resumed at 5, a read at 10 gives 10 - 2 = 8 s. Paused
    // again at 9, a read at 12 gives 9 - 2 = 7 s.
    return secondsBetween(startTime_, end) - pausedTotal_;
}

bool StopTimer::isPaused() const {
    std::lock_guard<Spinlock> guard(lock_);
    return paused_;
}

bool StopTimer::isStopped() const {
    std::lock_guard<Spinlock> guard(lock_);
    return stopped_;
}

}  // namespace torvex
