#pragma once

#include <cstdint>

namespace torvex::sim {

// Wall time of a board in nanoseconds. The product paces boards by the steady
// clock; scripts and tests that want repeatable runs move a manual clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t nowNs() const = 0;
    // A real-time clock cannot be caught up with by a board that is too slow:
    // the board then drops the backlog instead of chasing it.
    virtual bool realTime() const = 0;
};

class SteadyClock final : public Clock {
public:
    int64_t nowNs() const override;
    bool realTime() const override { return true; }
};

// Moves only when told; guarded by the owner's lock.
class ManualClock final : public Clock {
public:
    int64_t nowNs() const override { return now_; }
    bool realTime() const override { return false; }
    void advance(int64_t ns) { now_ += ns; }

private:
    int64_t now_ = 0;
};

}  // namespace torvex::sim
