#pragma once

#include <cstdint>
#include <vector>

#include "sim/solver/Circuit.h"

namespace torvex::sim::solver {

// The digital side of a circuit: PWM generators counting 10 ns ticks, digital
// inputs and logic, evaluated into net levels. Edges fall on ticks, so a step
// splits into segments of constant levels.
class Digital {
public:
    explicit Digital(const Circuit& circuit);

    void reset();
    // Brings the generators to `tick`, taking pending settings at each period
    // start passed; `x` are node voltages for modulators (index = node).
    void advanceTo(int64_t tick, const double* x);
    // The first tick after `tick` where a generator may change level.
    int64_t nextEdgeAfter(int64_t tick) const;
    // Net levels at `tick` (after advanceTo(tick)); latches remember.
    void evaluate(int64_t tick, const double* x);
    bool level(int net) const { return levels_[static_cast<size_t>(net)] != 0; }

    // Settings taken at the next period start of generator `i`.
    void setDuty(size_t i, double duty);
    void setReference(size_t i, double volts);
    void setPeriodTicks(size_t i, int64_t ticks);
    void setPhaseTicks(size_t i, int64_t ticks);
    void setInput(size_t i, bool high) { inputs_[i].high = high; }

    double duty(size_t i) const { return generators_[i].duty; }
    double reference(size_t i) const { return generators_[i].reference; }
    int64_t periodTicks(size_t i) const { return generators_[i].pendingPeriod; }
    int64_t phaseTicks(size_t i) const { return generators_[i].pendingPhase; }
    bool input(size_t i) const { return inputs_[i].high; }

private:
    struct Generator {
        int net;
        int modulatorInput;
        double duty, reference;
        int64_t pendingPeriod, pendingPhase;  // taken at the next period start
        int64_t period, phase, onTicks, start;
    };

    void startPeriod(Generator& g, const double* x);
    void restartCounter(Generator& g);

    std::vector<Generator> generators_;
    std::vector<DigitalInput> inputs_;
    std::vector<Logic> logic_;
    std::vector<uint8_t> latchState_;
    std::vector<uint8_t> levels_;
    bool atRest_ = true;  // reset, no step taken since
};

// Seconds to whole 10 ns ticks, at least 1.
int64_t toTicks(double seconds);

}  // namespace torvex::sim::solver
