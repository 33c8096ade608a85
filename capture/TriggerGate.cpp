#include "capture/TriggerGate.h"

#include <algorithm>

namespace torvex {

namespace {

bool edgeKind(TriggerSpec::Kind kind) {
    return kind == TriggerSpec::Kind::Rising || kind == TriggerSpec::Kind::Falling;
}

}  // namespace

TriggerGate::TriggerGate(const TriggerSpec& spec, size_t width)
    : spec_(spec),
      width_(width),
      // An edge needs the value on the far side of the hysteresis band first;
      // a level condition may fire on the first frame.
      armed_(!edgeKind(spec.kind)),
      times_(spec.pre),
      counts_(spec.pre),
      values_(spec.pre * width) {}

bool TriggerGate::fires(double value) {
    const double h = spec_.hysteresis;
    bool condition = false;
    switch (spec_.kind) {
        case TriggerSpec::Kind::Rising:
            if (value < spec_.level - h) armed_ = true;
            condition = value >= spec_.level;
            break;
        case TriggerSpec::Kind::Falling:
            if (value > spec_.level + h) armed_ = true;
            condition = value <= spec_.level;
            break;
        case TriggerSpec::Kind::Above:
            condition = value > spec_.level;
            break;
        case TriggerSpec::Kind::Below:
            condition = value < spec_.level;
            break;
        case TriggerSpec::Kind::Inside:
            condition = value >= spec_.level && value <= spec_.high;
            break;
        case TriggerSpec::Kind::Outside:
            condition = value < spec_.level || value > spec_.high;
            break;
    }
    // A level condition re-arms once it was false again, so a value that
    // stays above the level does not fire on every frame.
    if (!edgeKind(spec_.kind) && !condition) armed_ = true;
    if (!armed_ || !condition || !waiting_) return false;
    // A condition met before the pre-trigger frames are all held is let
    // pass: an edge then waits for its next crossing, never fires late.
    armed_ = false;
    return held_ == spec_.pre;
}

TriggerGate::Verdict TriggerGate::offer(const CapturedFrame& frame) {
    Verdict verdict;
    verdict.fired = fires(frame.values[spec_.position]);
    if (waiting_ && !verdict.fired) {
        hold(frame);
        return verdict;
    }
    if (verdict.fired) {
        waiting_ = false;
        postLeft_ = spec_.post;
    }
    verdict.keep = true;
    if (--postLeft_ == 0) {
        waiting_ = spec_.rearm;
        verdict.finished = !spec_.rearm;
    }
    return verdict;
}

void TriggerGate::hold(const CapturedFrame& frame) {
    if (spec_.pre == 0) return;
    size_t slot;
    if (held_ < spec_.pre) {
        slot = (first_ + held_) % spec_.pre;
        ++held_;
    } else {
        slot = first_;
        first_ = (first_ + 1) % spec_.pre;
    }
    times_[slot] = frame.time;
    counts_[slot] = frame.count;
    std::copy_n(frame.values, width_, values_.begin() + static_cast<std::ptrdiff_t>(slot * width_));
}

}  // namespace torvex
