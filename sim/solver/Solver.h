#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/solver/Circuit.h"
#include "sim/solver/Digital.h"
#include "sim/solver/TopologyCache.h"

namespace torvex::sim::solver {

struct SolverCounters {
    uint64_t topologyCacheMisses = 0;
    uint64_t diodeIterationLimit = 0;  // steps whose diodes did not settle
};

// Fixed-step modified nodal analysis of a circuit: trapezoidal companions,
// two backward-Euler half steps on a new topology or after a blended step,
// PWM edges inside a step blended by time share, piecewise-linear diodes
// iterated inside the step, one cached LU per switch/diode topology.
//
// Unknowns: x[0] is ground (always 0), x[1..nodes] node voltages, then the
// currents of voltage sources, transformers, amplifiers and ammeters.
class Solver {
public:
    static constexpr int kMaxDiodeRounds = 8;
    // Keeps floating nodes solvable.
    static constexpr double kNodeToGround = 1e-9;

    explicit Solver(Circuit circuit);

    // Back to t = 0 and the initial conditions; parameters stay as set.
    void reset();
    // One step of `ticks` 10 ns ticks; false when the matrix is singular
    // (fault() then tells why) and the state is left as it was.
    bool step(int64_t ticks);

    // Parameters may be changed between steps through circuit(); call
    // matrixChanged() when a change touches the matrix (R, L, C, ratio, gain).
    Circuit& circuit() { return circuit_; }
    const Circuit& circuit() const { return circuit_; }
    Digital& digital() { return digital_; }
    void matrixChanged() { staticDirty_ = true; }

    int64_t tick() const { return tick_; }
    double time() const { return static_cast<double>(tick_) * 1e-8; }
    int unknowns() const { return n_; }
    double voltage(int node) const { return now_.x[static_cast<size_t>(node)]; }
    double voltageAcross(int a, int b) const { return voltage(a) - voltage(b); }
    bool netHigh(int net) const { return digital_.level(net); }

    // Currents in the element's own a -> b (p -> n) direction.
    double resistorCurrent(size_t i) const;
    double inductorCurrent(size_t i) const { return now_.iL[i]; }
    double capacitorCurrent(size_t i) const { return now_.iC[i]; }
    double voltageSourceCurrent(size_t i) const { return now_.x[static_cast<size_t>(vsBranch_[i])]; }
    double transformerCurrent(size_t i) const { return now_.x[static_cast<size_t>(xfBranch_[i])]; }
    double amplifierCurrent(size_t i) const { return now_.x[static_cast<size_t>(ampBranch_[i])]; }
    double ammeterCurrent(size_t i) const { return now_.x[static_cast<size_t>(amBranch_[i])]; }
    double switchCurrent(size_t i) const;
    double diodeCurrent(size_t i) const;
    double analogOutput(size_t i) const;

    // Power absorbed by every branch together (0 by Tellegen's theorem up to
    // rounding) and the power the independent sources deliver.
    double powerBalance(double& delivered) const;

    const SolverCounters& counters() const { return counters_; }
    const std::string& fault() const { return fault_; }

private:
    struct State {
        std::vector<double> x, iL, iC, vC;
    };

    void buildStatic(double dt);
    const DenseLu* factorisation(const TopologyKey& key);
    bool solveInterval(const TopologyKey& key, bool euler, double tEnd, const State& from, State& to);
    // Solves the whole step with the gates of one segment, iterating the
    // diodes; `key` carries the gate bits in and the final topology out.
    bool solveSegment(TopologyKey& key, bool forceEuler, double t0, double dt, State& out);
    void gateBits(TopologyKey& key) const;
    // On a gate change, starts the diodes where they ended the last time the
    // gates were like this: in periodic switching that guess is right, and
    // saves the solves of a diode round.
    void guessDiodes(TopologyKey& key);
    void rememberDiodes(const TopologyKey& key);
    size_t gateSlot(const TopologyKey& key) const;
    // Turns on the diodes that would conduct at x and off those whose current
    // would reverse; true when any changed.
    bool flipDiodes(TopologyKey& key, TopologyKey& reversed, const double* x) const;
    bool failed(double t);
    bool conducts(size_t diode) const { return lastKey_.test(switchBits_ + static_cast<int>(diode)); }
    double sourceValue(const VoltageSource& s, double t) const;
    // Adds to the matrix entry of unknowns row, col; ground (0) drops out.
    void add(std::vector<double>& m, int row, int col, double v) const {
        if (row > 0 && col > 0) m[static_cast<size_t>(row - 1) * static_cast<size_t>(n_) + static_cast<size_t>(col - 1)] += v;
    }
    void addConductance(std::vector<double>& m, int a, int b, double g) const;
    // Branch current `branch` leaves node p and enters node n.
    void addBranch(std::vector<double>& m, int p, int n, int branch, double scale = 1) const;

    Circuit circuit_;
    Digital digital_;
    int n_ = 0;
    int switchBits_ = 0;
    std::vector<int> vsBranch_, xfBranch_, ampBranch_, amBranch_, amOutBranch_;
    std::vector<double> gL_, gC_, ieqL_, ieqC_;
    std::vector<double> staticMatrix_, topologyMatrix_;
    double matrixDt_ = -1;
    bool staticDirty_ = true;
    TopologyCache cache_;
    TopologyKey lastLuKey_;
    const DenseLu* lastLu_ = nullptr;

    State now_, next_, half_, segment_;
    int64_t tick_ = 0;
    TopologyKey lastKey_;
    TopologyKey gateMask_;
    static constexpr size_t kRememberedGates = 64;
    TopologyKey remembered_[kRememberedGates];
    bool eulerNext_ = true;
    SolverCounters counters_;
    std::string fault_;
};

}  // namespace torvex::sim::solver
