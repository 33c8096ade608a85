/*
 * Advances a circuit's state through time by modified nodal analysis. The constructor numbers
 * extra unknowns after the nodes for the branch currents. buildStatic stamps everything that does
 * not depend on switch or diode state, and factorisation adds switch and diode conductances for
 * one topology key and caches the LU. step gets gate levels and edges from the digital side,
 * guesses diode states and calls solveSegment, which solves with solveInterval and re-solves while
 * flipDiodes changes a diode. The state after the last completed step lives in now_, which the
 * current readers and powerBalance use.
 */
#include "sim/solver/Solver.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

namespace torvex::sim::solver {

namespace {
// One tick is 10 ns; step turns tick counts into seconds with it, so 100 ticks are 1 microsecond.
constexpr double kSecondsPerTick = 1e-8;
}  // namespace

// Unknowns 1..nodeCount are node voltages, then one branch current per voltage source,
// transformer, amplifier and ammeter in that order, then one per ammeter with an output; index 0
// is ground. Example: 3 nodes, 1 source and 1 ammeter with output give branches 4, 5 and 6, so n_
// = 6.
Solver::Solver(Circuit circuit) : circuit_(std::move(circuit)), digital_(circuit_) {
    int next = circuit_.nodeCount + 1;
    auto assign = [&](std::vector<int>& branches, size_t count) {
        for (size_t i = 0; i < count; ++i) branches.push_back(next++);
    };
    assign(vsBranch_, circuit_.voltageSources.size());
    assign(xfBranch_, circuit_.transformers.size());
    assign(ampBranch_, circuit_.amplifiers.size());
    assign(amBranch_, circuit_.ammeters.size());
    for (const Ammeter& m : circuit_.ammeters) amOutBranch_.push_back(m.out > 0 ? next++ : 0);
    n_ = next - 1;
    cache_ = TopologyCache(n_);
    // Key bits 0..switchBits_-1 hold switch gates and gateMask_ covers exactly those; diode j uses
    // bit switchBits_ + j.
    switchBits_ = static_cast<int>(circuit_.switches.size());
    for (int i = 0; i < switchBits_; ++i) gateMask_.set(i, true);

    // State vectors keep ground at index 0 so node numbers index them directly, while the matrix
    // is n_ by n_ with no ground row.
    const size_t size = static_cast<size_t>(n_) + 1;
    for (State* s : {&now_, &next_, &half_, &segment_}) {
        s->x.assign(size, 0);
        s->iL.assign(circuit_.inductors.size(), 0);
        s->iC.assign(circuit_.capacitors.size(), 0);
        s->vC.assign(circuit_.capacitors.size(), 0);
    }
    gL_.assign(circuit_.inductors.size(), 0);
    ieqL_.assign(circuit_.inductors.size(), 0);
    gC_.assign(circuit_.capacitors.size(), 0);
    ieqC_.assign(circuit_.capacitors.size(), 0);
    staticMatrix_.assign(static_cast<size_t>(n_) * static_cast<size_t>(n_), 0);
    topologyMatrix_ = staticMatrix_;
    reset();
}

// Returns to time zero with the inductors' and capacitors' initial values; the cleared lastKey_
// and eulerNext_ make the first step use backward Euler.
void Solver::reset() {
    tick_ = 0;
    std::fill(now_.x.begin(), now_.x.end(), 0.0);
    for (size_t i = 0; i < circuit_.inductors.size(); ++i) now_.iL[i] = circuit_.inductors[i].initialAmps;
    std::fill(now_.iC.begin(), now_.iC.end(), 0.0);
    for (size_t i = 0; i < circuit_.capacitors.size(); ++i) now_.vC[i] = circuit_.capacitors[i].initialVolts;
    digital_.reset();
    lastKey_ = TopologyKey{};
    eulerNext_ = true;
    fault_.clear();
}

// Stamps conductance g between a and b: +g on both diagonals, -g on both off-diagonals.
void Solver::addConductance(std::vector<double>& m, int a, int b, double g) const {
    add(m, a, a, g);
    add(m, b, b, g);
    add(m, a, b, -g);
    add(m, b, a, -g);
}

// Puts the branch current into the current balances of p and n with opposite signs, so it leaves p
// and enters n; scale is used for a transformer's second winding.
void Solver::addBranch(std::vector<double>& m, int p, int n, int branch, double scale) const {
    add(m, p, branch, scale);
    add(m, n, branch, -scale);
}

// Stamps what depends only on dt and element values; step calls it when staticDirty_ is set or dt
// changes. The cache is emptied because each cached LU was built on the old matrix.
void Solver::buildStatic(double dt) {
    std::vector<double>& m = staticMatrix_;
    std::fill(m.begin(), m.end(), 0.0);
    // kNodeToGround from every node to ground gives each node a nonzero diagonal even when nothing
    // else touches it.
    for (int node = 1; node <= circuit_.nodeCount; ++node) add(m, node, node, kNodeToGround);
    for (const Resistor& r : circuit_.resistors) addConductance(m, r.a, r.b, r.g);
    for (size_t i = 0; i < circuit_.inductors.size(); ++i) {
        const Inductor& l = circuit_.inductors[i];
        // With h = dt/2, dt/(2L) is both the trapezoidal companion over dt and the backward-Euler
        // one over h, so one matrix serves both schemes; dt = 1 us and L = 1 mH give 0.5 mS.
        gL_[i] = dt / (2 * l.henry);
        addConductance(m, l.a, l.b, gL_[i]);
    }
    for (size_t i = 0; i < circuit_.capacitors.size(); ++i) {
        const Capacitor& c = circuit_.capacitors[i];
        // Likewise 2C/dt equals C/h for the Euler half step; C = 1 uF and dt = 1 us give 2 S.
        gC_[i] = 2 * c.farad / dt;
        addConductance(m, c.a, c.b, gC_[i]);
    }
    for (size_t i = 0; i < circuit_.voltageSources.size(); ++i) {
        const VoltageSource& s = circuit_.voltageSources[i];
        const int k = vsBranch_[i];
        // Row k enforces v(p) - v(n) = the value solveInterval places in the right-hand side.
        addBranch(m, s.p, s.n, k);
        add(m, k, s.p, 1);
        add(m, k, s.n, -1);
    }
    for (size_t i = 0; i < circuit_.transformers.size(); ++i) {
        const Transformer& t = circuit_.transformers[i];
        const int k = xfBranch_[i];
        // Current i1 enters winding 1 and -ratio*i1 winding 2, while row k enforces v1 - ratio*v2
        // = 0, so the power into winding 1 comes out of winding 2.
        addBranch(m, t.p1, t.n1, k);
        addBranch(m, t.p2, t.n2, k, -t.ratio);
        add(m, k, t.p1, 1);
        add(m, k, t.n1, -1);
        add(m, k, t.p2, -t.ratio);
        add(m, k, t.n2, t.ratio);
    }
    for (size_t i = 0; i < circuit_.amplifiers.size(); ++i) {
        const Amplifier& a = circuit_.amplifiers[i];
        const int k = ampBranch_[i];
        // Row k: v(op) - v(on) - gain*(v(ip) - v(in)) = offset; the output branch current is
        // unconstrained, so the output supplies whatever current the load needs.
        addBranch(m, a.op, a.on, k);
        add(m, k, a.op, 1);
        add(m, k, a.on, -1);
        add(m, k, a.ip, -a.gain);
        add(m, k, a.in, a.gain);
    }
    for (size_t i = 0; i < circuit_.ammeters.size(); ++i) {
        const Ammeter& a = circuit_.ammeters[i];
        const int k = amBranch_[i];
        // Row k forces 0 V from a to b, making the branch current the measured current a -> b; the
        // output row sets v(out) to voltsPerAmp times that current through its own branch to
        // ground.
        addBranch(m, a.a, a.b, k);
        add(m, k, a.a, 1);
        add(m, k, a.b, -1);
        if (const int out = amOutBranch_[i]) {
            addBranch(m, a.out, 0, out);
            add(m, out, a.out, 1);
            add(m, out, k, -a.voltsPerAmp);
        }
    }
    // Each controlled source enters gain times an ammeter's branch current into its node's balance
    // with a negative sign, i.e. as current injected into the node.
    for (const CurrentControlledSource& s : circuit_.controlledSources) add(m, s.node, amBranch_[s.ammeter], -s.gain);
    matrixDt_ = dt;
    staticDirty_ = false;
    cache_.clear();
    lastLu_ = nullptr;
}

// Returns the LU for one switch/diode pattern: the last one used, else a cached one, else a new
// factorisation of the static matrix plus each switch's and diode's ron or roff conductance. Null
// means the matrix was singular; the entry is erased, so a later call factors it again.
const DenseLu* Solver::factorisation(const TopologyKey& key) {
    if (lastLu_ && key == lastLuKey_) return lastLu_;
    const DenseLu* lu = cache_.find(key);
    if (!lu) {
        ++counters_.topologyCacheMisses;
        topologyMatrix_ = staticMatrix_;
        std::vector<double>& m = topologyMatrix_;
        for (int i = 0; i < switchBits_; ++i) {
            const Switch& s = circuit_.switches[static_cast<size_t>(i)];
            addConductance(m, s.a, s.b, 1 / (key.test(i) ? s.ron : s.roff));
        }
        for (size_t j = 0; j < circuit_.diodes.size(); ++j) {
            const Diode& d = circuit_.diodes[j];
            addConductance(m, d.a, d.k, 1 / (key.test(switchBits_ + static_cast<int>(j)) ? d.ron : d.roff));
        }
        DenseLu& slot = cache_.insert(key);
        if (!slot.factor(m, n_)) {
            cache_.erase(key);
            lastLu_ = nullptr;
            return nullptr;
        }
        lu = &slot;
    }
    lastLuKey_ = key;
    lastLu_ = lu;
    return lu;
}

// Sine phase p3 is in degrees: p1 = 10, p2 = 20 ms, p3 = 90 at t = 0 give 10 V. Input is an analog
// input: gain p2 times value p1 plus offset p3.
double Solver::sourceValue(const VoltageSource& s, double t) const {
    switch (s.waveform) {
    case Waveform::Dc:
        return s.p1;
    case Waveform::Sine:
        return s.p1 * std::sin(2 * std::numbers::pi * t / s.p2 + s.p3 * (std::numbers::pi / 180));
    case Waveform::Ramp:
        return s.p1 * t + s.p2;
    case Waveform::Input:
        return s.p2 * s.p1 + s.p3;
    }
    return 0;
}

// With euler the history terms are backward-Euler ones over dt/2, matching the matrix
// conductances; otherwise they are trapezoidal over dt. Afterwards inductor currents and capacitor
// voltages and currents are derived from the new voltages and the same equivalent currents.
bool Solver::solveInterval(const TopologyKey& key, bool euler, double tEnd, const State& from, State& to) {
    const DenseLu* lu = factorisation(key);
    if (!lu) return false;
    // The right-hand side is built in place of the solution.
    double* rhs = to.x.data();
    std::fill(to.x.begin(), to.x.end(), 0.0);
    const double* x = from.x.data();
    const auto& inductors = circuit_.inductors;
    for (size_t i = 0; i < inductors.size(); ++i) {
        const Inductor& l = inductors[i];
        // Inductor companion i = gL*v + ieq: ieq is the previous current (Euler) or that plus gL
        // times the previous voltage (trapezoidal).
        const double ieq = euler ? from.iL[i] : from.iL[i] + gL_[i] * (x[l.a] - x[l.b]);
        ieqL_[i] = ieq;
        rhs[l.a] -= ieq;
        rhs[l.b] += ieq;
    }
    const auto& capacitors = circuit_.capacitors;
    for (size_t i = 0; i < capacitors.size(); ++i) {
        const Capacitor& c = capacitors[i];
        const double v = from.vC[i];
        // Capacitor companion i = gC*v + ieq; trapezoidal also subtracts the previous current.
        const double ieq = euler ? -gC_[i] * v : -(gC_[i] * v + from.iC[i]);
        ieqC_[i] = ieq;
        rhs[c.a] -= ieq;
        rhs[c.b] += ieq;
    }
    for (const CurrentSource& s : circuit_.currentSources) {
        rhs[s.p] -= s.amps;
        rhs[s.n] += s.amps;
    }
    for (size_t i = 0; i < circuit_.voltageSources.size(); ++i)
        rhs[vsBranch_[i]] = sourceValue(circuit_.voltageSources[i], tEnd);
    for (size_t i = 0; i < circuit_.amplifiers.size(); ++i) rhs[ampBranch_[i]] = circuit_.amplifiers[i].offset;
    const auto& diodes = circuit_.diodes;
    // A conducting diode is vf in series with ron, i = (v - vf)/ron, so besides its 1/ron stamp it
    // injects vf/ron into the anode and draws it from the cathode; vf = 0.7 and ron = 0.01 give 70
    // A.
    for (size_t j = 0; j < diodes.size(); ++j) {
        if (!key.test(switchBits_ + static_cast<int>(j))) continue;
        const Diode& d = diodes[j];
        const double i0 = d.vf / d.ron;
        rhs[d.a] += i0;
        rhs[d.k] -= i0;
    }
    // The LU has no ground row, so it solves from index 1, and index 0 is set back to 0 V.
    lu->solve(rhs + 1);
    to.x[0] = 0;
    const double* y = to.x.data();
    for (size_t i = 0; i < inductors.size(); ++i)
        to.iL[i] = gL_[i] * (y[inductors[i].a] - y[inductors[i].b]) + ieqL_[i];
    for (size_t i = 0; i < capacitors.size(); ++i) {
        to.vC[i] = y[capacitors[i].a] - y[capacitors[i].b];
        to.iC[i] = gC_[i] * to.vC[i] + ieqC_[i];
    }
    return true;
}

// Copies each switch's gate net level into its key bit.
void Solver::gateBits(TopologyKey& key) const {
    for (int i = 0; i < switchBits_; ++i) key.set(i, digital_.level(circuit_.switches[static_cast<size_t>(i)].gateNet));
}

// Hashes only the gate bits to one of kRememberedGates slots by multiplying the first word, mixing
// in the second and keeping the top six bits; different gate patterns can share a slot and
// overwrite each other.
size_t Solver::gateSlot(const TopologyKey& key) const {
    const uint64_t gates = (key.word[0] & gateMask_.word[0]) * 0x9E3779B97F4A7C15ull ^ (key.word[1] & gateMask_.word[1]);
    return static_cast<size_t>(gates >> 58) % kRememberedGates;
}

// Chooses starting diode bits. Unchanged gates keep the last step's diodes; otherwise, if the slot
// for these gates holds a key with the same gates, its diode bits are taken, so a gate pattern
// seen before resumes with the diode states it settled to. Else the diode bits stay as they were.
void Solver::guessDiodes(TopologyKey& key) {
    auto sameGates = [&](const TopologyKey& a, const TopologyKey& b) {
        return ((a.word[0] ^ b.word[0]) & gateMask_.word[0]) == 0 && ((a.word[1] ^ b.word[1]) & gateMask_.word[1]) == 0;
    };
    if (sameGates(key, lastKey_)) return;
    const TopologyKey& last = remembered_[gateSlot(key)];
    if (!sameGates(key, last)) return;
    key.word[0] = (key.word[0] & gateMask_.word[0]) | (last.word[0] & ~gateMask_.word[0]);
    key.word[1] = (key.word[1] & gateMask_.word[1]) | (last.word[1] & ~gateMask_.word[1]);
}

// Stores a settled key under its gate slot for guessDiodes.
void Solver::rememberDiodes(const TopologyKey& key) { remembered_[gateSlot(key)] = key; }

// Solves from now_ into out and re-solves while flipDiodes changes a diode; on return key holds
// the diode states of the result. Backward Euler in two half steps is used when forced or when key
// differs from lastKey_. After kMaxDiodeRounds rounds the last result is accepted and counted.
bool Solver::solveSegment(TopologyKey& key, bool forceEuler, double t0, double dt, State& out) {
    // A diode whose current reversed stays off for the rest of the step: its
    // current crosses zero inside the step, and turning it on again would
    // only chatter.
    TopologyKey reversed;
    for (int round = 0;; ++round) {
        const bool euler = forceEuler || !(key == lastKey_);
        bool flipped = false;
        if (euler) {
            // A stiff branch may settle within the first half: check it too.
            if (!solveInterval(key, true, t0 + dt / 2, now_, half_)) return false;
            // A flip at the half step starts the next round from now_ with the new key.
            flipped = flipDiodes(key, reversed, half_.x.data());
            if (!flipped) {
                if (!solveInterval(key, true, t0 + dt, half_, out)) return false;
                flipped = flipDiodes(key, reversed, out.x.data());
            }
        } else {
            if (!solveInterval(key, false, t0 + dt, now_, out)) return false;
            flipped = flipDiodes(key, reversed, out.x.data());
        }
        if (!flipped) return true;
        if (round + 1 == kMaxDiodeRounds) {
            ++counters_.diodeIterationLimit;
            return true;
        }
    }
}

// A conducting diode below vf, i.e. with negative current, turns off and is marked reversed. A
// blocking one above vf turns on unless marked, and a gated one only while its gate net is high.
// Once on, the gate is not checked, so a thyristor stays on until its voltage drops below vf.
bool Solver::flipDiodes(TopologyKey& key, TopologyKey& reversed, const double* x) const {
    bool flipped = false;
    for (size_t j = 0; j < circuit_.diodes.size(); ++j) {
        const Diode& d = circuit_.diodes[j];
        const int bit = switchBits_ + static_cast<int>(j);
        const double v = x[d.a] - x[d.k];
        if (key.test(bit)) {
            if (v < d.vf) {  // its current would flow backwards
                key.set(bit, false);
                reversed.set(bit, true);
                flipped = true;
            }
        } else if (v > d.vf && !reversed.test(bit) && (d.gateNet < 0 || digital_.level(d.gateNet))) {
            key.set(bit, true);
            flipped = true;
        }
    }
    return flipped;
}

// Advances ticks ticks from tick_. Digital state is brought to the step's start and evaluated on
// the start voltages; the key begins from the last step's with fresh gate bits and guessed diodes.
// On a singular matrix it returns false with fault_ set, leaving now_ and tick_ unchanged.
bool Solver::step(int64_t ticks) {
    const double dt = static_cast<double>(ticks) * kSecondsPerTick;
    if (staticDirty_ || dt != matrixDt_) buildStatic(dt);
    const int64_t start = tick_;
    const int64_t end = start + ticks;
    const double t0 = static_cast<double>(start) * kSecondsPerTick;
    const double* x = now_.x.data();

    digital_.advanceTo(start, x);
    digital_.evaluate(start, x);
    TopologyKey key = lastKey_;
    gateBits(key);
    guessDiodes(key);
    int64_t edge = digital_.nextEdgeAfter(start);
    bool blended = false;
    if (edge >= end) {
        if (!solveSegment(key, eulerNext_, t0, dt, next_)) return failed(t0);
        rememberDiodes(key);
    } else {
        // Gate edges inside the step: solve the whole step once per segment of
        // constant gates from the same start, and weight by time share.
        std::fill(next_.x.begin(), next_.x.end(), 0.0);
        std::fill(next_.iL.begin(), next_.iL.end(), 0.0);
        std::fill(next_.iC.begin(), next_.iC.end(), 0.0);
        std::fill(next_.vC.begin(), next_.vC.end(), 0.0);
        int64_t from = start;
        TopologyKey segmentKey = key;
        for (;;) {
            const int64_t to = std::min(edge, end);
            TopologyKey solved = segmentKey;
            // Each segment is solved from now_ over the whole dt, not from the previous segment's
            // end.
            if (!solveSegment(solved, eulerNext_, t0, dt, segment_)) return failed(t0);
            rememberDiodes(solved);
            // Weight is the segment's share of the step: ticks = 10 with an edge 3 ticks in gives
            // 0.3, then 0.7.
            const double w = static_cast<double>(to - from) / static_cast<double>(ticks);
            auto accumulate = [w](std::vector<double>& sum, const std::vector<double>& part) {
                for (size_t i = 0; i < sum.size(); ++i) sum[i] += w * part[i];
            };
            accumulate(next_.x, segment_.x);
            accumulate(next_.iL, segment_.iL);
            accumulate(next_.iC, segment_.iC);
            accumulate(next_.vC, segment_.vC);
            key = solved;
            if (to >= end) break;
            from = to;
            // x still points at the start-of-step voltages, because now_ is only replaced after
            // the loop.
            digital_.advanceTo(from, x);
            digital_.evaluate(from, x);
            segmentKey = key;
            gateBits(segmentKey);
            guessDiodes(segmentKey);
            edge = digital_.nextEdgeAfter(from);
        }
        blended = true;
    }
    std::swap(now_, next_);
    lastKey_ = key;
    // After a blended step the next step uses backward Euler; a single-segment step lets the next
    // use trapezoidal if the key is unchanged.
    eulerNext_ = blended;
    tick_ = end;
    return true;
}

// Records the start time of the failing step and returns false for step to pass on.
bool Solver::failed(double t) {
    fault_ = "singular matrix at t = " + std::to_string(t) +
             " s: a loop of voltage sources, or a current source into an open node";
    return false;
}

double Solver::resistorCurrent(size_t i) const {
    const Resistor& r = circuit_.resistors[i];
    return r.g * voltageAcross(r.a, r.b);
}

double Solver::switchCurrent(size_t i) const {
    const Switch& s = circuit_.switches[i];
    // On or off follows the key of the last completed step.
    return voltageAcross(s.a, s.b) / (lastKey_.test(static_cast<int>(i)) ? s.ron : s.roff);
}

double Solver::diodeCurrent(size_t i) const {
    const Diode& d = circuit_.diodes[i];
    const double v = voltageAcross(d.a, d.k);
    // On state uses the vf-plus-ron model, off state roff alone.
    return conducts(i) ? (v - d.vf) / d.ron : v / d.roff;
}

double Solver::analogOutput(size_t i) const {
    const AnalogOutput& o = circuit_.analogOutputs[i];
    return o.gain * voltage(o.node) + o.offset;
}

// Adds up v*i for every element, with power delivered by the voltage and current sources
// subtracted and also returned in delivered.
double Solver::powerBalance(double& delivered) const {
    double absorbed = 0;
    for (int node = 1; node <= circuit_.nodeCount; ++node) absorbed += kNodeToGround * voltage(node) * voltage(node);
    for (size_t i = 0; i < circuit_.resistors.size(); ++i) {
        const Resistor& r = circuit_.resistors[i];
        absorbed += voltageAcross(r.a, r.b) * resistorCurrent(i);
    }
    for (size_t i = 0; i < circuit_.inductors.size(); ++i) {
        const Inductor& l = circuit_.inductors[i];
        absorbed += voltageAcross(l.a, l.b) * now_.iL[i];
    }
    for (size_t i = 0; i < circuit_.capacitors.size(); ++i) {
        const Capacitor& c = circuit_.capacitors[i];
        absorbed += voltageAcross(c.a, c.b) * now_.iC[i];
    }
    delivered = 0;
    for (size_t i = 0; i < circuit_.voltageSources.size(); ++i) {
        const VoltageSource& s = circuit_.voltageSources[i];
        // A voltage source's branch current flows p -> n through the source, so v*i is absorbed
        // power; the minus makes it delivered power.
        delivered -= voltageAcross(s.p, s.n) * voltageSourceCurrent(i);
    }
    for (const CurrentSource& s : circuit_.currentSources) delivered -= voltageAcross(s.p, s.n) * s.amps;
    absorbed -= delivered;
    for (size_t i = 0; i < circuit_.transformers.size(); ++i) {
        const Transformer& t = circuit_.transformers[i];
        // Zero when the winding constraint v1 = ratio*v2 holds exactly.
        absorbed += (voltageAcross(t.p1, t.n1) - t.ratio * voltageAcross(t.p2, t.n2)) * transformerCurrent(i);
    }
    for (size_t i = 0; i < circuit_.amplifiers.size(); ++i) {
        const Amplifier& a = circuit_.amplifiers[i];
        absorbed += voltageAcross(a.op, a.on) * amplifierCurrent(i);
    }
    for (size_t i = 0; i < circuit_.ammeters.size(); ++i) {
        const Ammeter& m = circuit_.ammeters[i];
        absorbed += voltageAcross(m.a, m.b) * ammeterCurrent(i);
        if (amOutBranch_[i]) absorbed += voltage(m.out) * now_.x[static_cast<size_t>(amOutBranch_[i])];
    }
    for (const CurrentControlledSource& s : circuit_.controlledSources)
        absorbed -= voltage(s.node) * s.gain * ammeterCurrent(static_cast<size_t>(s.ammeter));
    for (size_t i = 0; i < circuit_.switches.size(); ++i) {
        const Switch& s = circuit_.switches[i];
        absorbed += voltageAcross(s.a, s.b) * switchCurrent(i);
    }
    for (size_t i = 0; i < circuit_.diodes.size(); ++i) {
        const Diode& d = circuit_.diodes[i];
        absorbed += voltageAcross(d.a, d.k) * diodeCurrent(i);
    }
    return absorbed;
}

}  // namespace torvex::sim::solver
