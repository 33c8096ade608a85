/*
 * Runs PWM generators on a 10 ns tick clock and evaluates digital inputs, generator outputs and
 * logic gates into net levels. The caller moves time forward with advanceTo, asks nextEdgeAfter
 * where levels may next change, and calls evaluate at a tick to fill levels_. A generator is high
 * for onTicks ticks from each period start. Period and phase writes go to pending fields and duty
 * is read at each period start by startPeriod, except at rest after reset, when restartCounter
 * applies writes at once.
 */
#include "sim/solver/Digital.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torvex::sim::solver {

namespace {
constexpr double kSecondsPerTick = 1e-8;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// The result lies in [0, m) for positive m, even for negative a: floorMod(-3, 10) is 7.
int64_t floorMod(int64_t a, int64_t m) { return ((a % m) + m) % m; }
}  // namespace

// Rounds to the nearest tick with a minimum of 1, so 1 ms gives 100000 and 1 ns gives 1.
int64_t toTicks(double seconds) { return std::max<int64_t>(1, std::llround(seconds / kSecondsPerTick)); }

// latchState_ is indexed like logic_; levels_ has one entry per net.
Digital::Digital(const Circuit& circuit)
    : inputs_(circuit.digitalInputs), logic_(circuit.logic), latchState_(circuit.logic.size(), 0),
      levels_(circuit.netNames.size(), 0) {
    for (const Pwm& p : circuit.pwms) {
        Generator g{};
        g.net = p.net;
        g.modulatorInput = p.modulatorInput;
        g.duty = p.duty;
        g.reference = p.reference;
        g.pendingPeriod = toTicks(p.period);
        // The phase may be negative or longer than a period; floorMod brings it into range later.
        g.pendingPhase = std::llround(p.phase / kSecondsPerTick);
        generators_.push_back(g);
    }
    reset();
}

void Digital::reset() {
    for (Generator& g : generators_) restartCounter(g);
    atRest_ = true;
    std::fill(latchState_.begin(), latchState_.end(), 0);
    std::fill(levels_.begin(), levels_.end(), 0);
}

// Example: with period 100 and phase 30, the offset is 30 and start is -70. The period in progress
// at tick 0 began 70 ticks earlier, the next one starts at tick 30, and the waveform is delayed by
// 30 ticks. A phase of 0 gives start 0.
void Digital::restartCounter(Generator& g) {
    // Keep what was written; restart the counters.
    g.period = g.pendingPeriod;
    g.phase = g.pendingPhase;
    const int64_t offset = floorMod(g.phase, g.period);
    g.start = offset > 0 ? offset - g.period : 0;
    g.onTicks = std::llround(std::clamp(g.duty, 0.0, 1.0) * static_cast<double>(g.period));
}

void Digital::startPeriod(Generator& g, const double* x) {
    // A phase written since the last period start delays this one.
    if (g.pendingPhase != g.phase) {
        // Example: a phase change from 0 to 30 with period 100 moves this start 30 ticks later. A
        // change from 30 to 0 gives floorMod(-30, 100) = 70, a 70-tick delay, so a phase write
        // only ever delays.
        g.start += floorMod(g.pendingPhase - g.phase, g.pendingPeriod);
        g.phase = g.pendingPhase;
    }
    g.period = g.pendingPeriod;
    double duty = g.duty;
    // A reference of 0 yields duty 0. Otherwise, for example, 2.5 V against a 5 V reference gives
    // duty 0.5.
    if (g.modulatorInput >= 0) duty = g.reference != 0 ? x[g.modulatorInput] / g.reference : 0;
    if (!(duty >= 0)) duty = 0;  // NaN as well
    // Duty at or above 1 keeps the net high for the whole period.
    g.onTicks = std::llround(std::min(duty, 1.0) * static_cast<double>(g.period));
}

// The loop crosses as many periods as needed when `tick` is far ahead, and every period start
// reads the same `x`. Clearing atRest_ makes later setters wait for period starts instead of
// restarting the counters.
void Digital::advanceTo(int64_t tick, const double* x) {
    atRest_ = false;
    for (Generator& g : generators_) {
        while (tick >= g.start + g.period) {
            g.start += g.period;
            startPeriod(g, x);
        }
    }
}

// Expects the generators already advanced to `tick`, so that start + period lies after it. Returns
// kNever when there are no generators. A generator whose start is still ahead reports that start.
// A falling edge counts only while strictly inside the period (0 < onTicks < period) and still
// ahead of `tick`.
int64_t Digital::nextEdgeAfter(int64_t tick) const {
    int64_t next = kNever;
    for (const Generator& g : generators_) {
        if (tick < g.start) {
            next = std::min(next, g.start);
            continue;
        }
        const int64_t fall = g.start + g.onTicks;
        if (g.onTicks > 0 && g.onTicks < g.period && fall > tick) next = std::min(next, fall);
        next = std::min(next, g.start + g.period);
    }
    return next;
}

// Levels are rebuilt on each call. Inputs are written first, and a generator can only raise a net,
// so its high phase is ORed over any input on the same net.
void Digital::evaluate(int64_t tick, const double* x) {
    std::fill(levels_.begin(), levels_.end(), 0);
    for (const DigitalInput& in : inputs_) levels_[in.net] = in.high;
    for (const Generator& g : generators_) {
        const int64_t into = tick - g.start;
        if (into >= 0 && into < g.onTicks) levels_[g.net] = 1;
    }
    // Gates in any order: settle by passes (a loop without a latch may never
    // settle; the pass limit ends it).
    for (size_t pass = 0; pass <= logic_.size(); ++pass) {
        bool changed = false;
        for (size_t i = 0; i < logic_.size(); ++i) {
            const Logic& l = logic_[i];
            auto in = [&](size_t k) { return levels_[l.inputs[k]] != 0; };
            bool out = false;
            switch (l.kind) {
            case Gate::And:
                out = true;
                for (size_t k = 0; k < l.inputs.size(); ++k) out = out && in(k);
                break;
            case Gate::Or:
                for (size_t k = 0; k < l.inputs.size(); ++k) out = out || in(k);
                break;
            case Gate::Xor:
                // Xor over many inputs is odd parity.
                for (size_t k = 0; k < l.inputs.size(); ++k) out = out != in(k);
                break;
            case Gate::Not:
                out = !in(0);
                break;
            case Gate::Comparator:
                // A comparator reads node voltages from `x`, not net levels, and is strict: equal
                // voltages give low.
                out = x[l.inputs[0]] > x[l.inputs[1]];
                break;
            case Gate::Latch:
                // Reset takes precedence when both inputs are high; with neither high the latch
                // holds its state.
                if (in(1))
                    latchState_[i] = 0;
                else if (in(0))
                    latchState_[i] = 1;
                out = latchState_[i] != 0;
                break;
            }
            if ((levels_[l.out] != 0) != out) {
                levels_[l.out] = out;
                changed = true;
            }
        }
        if (!changed) break;
    }
}

// Running, a write waits for the next period start; at rest the first period
// takes it, as a start after a reset latches what was written while stopped.
void Digital::setDuty(size_t i, double duty) {
    generators_[i].duty = duty;
    if (atRest_) restartCounter(generators_[i]);
}
// The reference is read at each period start, so it needs no restart.
void Digital::setReference(size_t i, double volts) { generators_[i].reference = volts; }
void Digital::setPeriodTicks(size_t i, int64_t ticks) {
    // Periods are kept at least one tick, which floorMod and the period loop in advanceTo rely on.
    generators_[i].pendingPeriod = std::max<int64_t>(1, ticks);
    if (atRest_) restartCounter(generators_[i]);
}
void Digital::setPhaseTicks(size_t i, int64_t ticks) {
    generators_[i].pendingPhase = ticks;
    if (atRest_) restartCounter(generators_[i]);
}

}  // namespace torvex::sim::solver
