// The board's solver against ngspice (same idealised devices, 20 ns steps)
// and, for the RC and RLC cases, against the closed form.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/CircuitDesign.h"
#include "sim/solver/ReferenceCircuits.h"
#include "support/TempDirectory.h"

namespace {

using namespace solvertest;
using torvex::sim::CircuitDesign;

// Reference samples come every 0.5 us, so a run at step h is compared with every (h / kGrid)-th of
// them: every second sample at 1 us, and each one at 0.5 us.
constexpr double kGrid = 0.5e-6;  // the reference's grid, the finer step

// Holds one column per compared signal, then one per load terminal, in the order runNgspice
// returns them, so indices line up with Samples::signals and loadEnergy finds the terminals right
// after the signals.
struct Trace {
    std::vector<std::vector<double>> signals;  // as the reference: signals, then load terminals
};

// Views the string's storage as bytes; the string must stay alive for as long as the view is read.
std::span<const uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Runs the circuit on the board's solver with register writes for its steps.
Trace simulate(const ReferenceCircuit& c, double step) {
    CircuitDesign design(bytes(imageOf(c, step)));
    // The zeroed register file has one word for each 16-bit address, so any uint16_t given to
    // write indexes within it.
    std::vector<uint32_t> registers(0x10000, 0);
    design.boot(registers);
    const Numbered numbered = numberNodes(c);
    // Inductor names are kept in part order, and a name's position here is the index passed to
    // inductorCurrent.
    std::vector<std::string> inductors;
    for (const Part& p : c.parts)
        if (p.kind == 'L') inductors.push_back(p.name);
    // Each write stores the word first and only then notifies the design, which is handed the
    // whole register file.
    auto write = [&](uint16_t address, uint32_t word) {
        registers[address] = word;
        design.written(address, registers);
    };
    // The step length is counted in 10 ns ticks, so 1e-6 s gives 100 ticks and 0.5e-6 s gives 50;
    // the duration is rounded to whole steps.
    const int64_t ticks = std::llround(step * 1e8);
    const int64_t steps = std::llround(c.duration / step);
    const std::vector<std::string> terminals = loadTerminals(c);
    Trace run;
    run.signals.resize(c.signals.size() + terminals.size());
    // Appends one sample per signal, then one per load terminal. It runs once at t = 0 and again
    // after every step, so each column ends with steps + 1 entries.
    auto sample = [&] {
        size_t i = 0;
        for (const Signal& s : c.signals) {
            const auto& solver = design.solver();
            if (s.inductorCurrent) {
                const size_t index = std::find(inductors.begin(), inductors.end(), s.what) - inductors.begin();
                run.signals[i++].push_back(solver.inductorCurrent(index));
            } else {
                run.signals[i++].push_back(solver.voltage(numbered.number(s.what)));
            }
        }
        for (const std::string& node : terminals) run.signals[i++].push_back(design.solver().voltage(numbered.number(node)));
    };
    sample();
    for (int64_t k = 0; k < steps; ++k) {
        const double t = static_cast<double>(k) * step;
        // t is the start of step k. An event fires on the single step whose start lies within a
        // quarter step of its time, and the new load resistance is written to kLoadRegister scaled
        // by 65535.
        if (c.loadStep && std::fabs(t - c.loadStep->at) < step / 4)
            write(kLoadRegister, static_cast<uint32_t>(std::llround(c.loadStep->ohms * 65535)));
        // Each PWM's duty register sits three above the previous one, starting at
        // kFirstPwmRegister, and the new duty is scaled by 65535 in the same way.
        for (size_t i = 0; i < c.pwms.size(); ++i)
            if (c.pwms[i].dutyStep && std::fabs(t - c.pwms[i].dutyStep->first) < step / 4)
                write(static_cast<uint16_t>(kFirstPwmRegister + 3 * i),
                      static_cast<uint32_t>(std::llround(c.pwms[i].dutyStep->second * 65535)));
        // A failed step is recorded but the loop keeps going, so the trace keeps its full length
        // and the later comparisons stay aligned.
        EXPECT_TRUE(design.step(ticks)) << design.fault();
        sample();
    }
    return run;
}

// settled is the difference of the last-quarter means over the magnitude of the reference mean;
// for example, 4.98 against 5.00 gives -0.4 %.
struct Errors {
    double rms;       // RMS of the difference over RMS of the reference
    double settled;   // mean over the last quarter, relative, signed
};

// Means over consecutive windows of `width` samples after the first.
std::vector<double> windowMeans(const std::vector<double>& samples, size_t width) {
    std::vector<double> means;
    // Sample 0 is the state before any step, so window j covers samples 1 + j·width through (j +
    // 1)·width, which are the steps ending inside it. With width 10 that is samples 1–10, then
    // 11–20, and a trailing partial window is dropped.
    for (size_t from = 1; from + width <= samples.size(); from += width) {
        double sum = 0;
        for (size_t k = from; k < from + width; ++k) sum += samples[k];
        means.push_back(sum / static_cast<double>(width));
    }
    return means;
}

// Every `stride`-th sample.
std::vector<double> thinned(const std::vector<double>& samples, size_t stride) {
    std::vector<double> kept;
    // Keeps index 0 and every multiple of stride, so with stride 2 the 0.5 us grid becomes a 1 us
    // grid aligned at t = 0.
    for (size_t k = 0; k < samples.size(); k += stride) kept.push_back(samples[k]);
    return kept;
}

Errors compare(const Signal& signal, const std::vector<double>& oursAtStep, const std::vector<double>& referenceAtGrid,
               double step) {
    std::vector<double> ours = oursAtStep;
    std::vector<double> reference = thinned(referenceAtGrid, static_cast<size_t>(std::llround(step / kGrid)));
    if (signal.window > 0) {
        // Ours: each step's blended sample is its step's mean.
        const size_t width = static_cast<size_t>(std::llround(signal.window / step));
        ours = windowMeans(ours, width);
        std::vector<double> means;
        // Here the reference column holds a running integral, so the mean over window j is its
        // rise from sample j·width to (j + 1)·width divided by the window length. That is the same
        // span the solver's samples were averaged over.
        for (size_t from = 0; from + width < reference.size(); from += width)
            means.push_back((reference[from + width] - reference[from]) / signal.window);
        reference = means;
    }
    // Both sides are cut to the shorter length, so an extra sample or window on either side is
    // ignored.
    const size_t n = std::min(ours.size(), reference.size());
    double diff2 = 0, ref2 = 0, meanOurs = 0, meanRef = 0;
    size_t settled = 0;
    for (size_t k = 0; k < n; ++k) {
        const double r = reference[k];
        diff2 += (ours[k] - r) * (ours[k] - r);
        ref2 += r * r;
        // The settled figure uses indices from 3n/4 on; with n = 1000 that is the last 250.
        // Neither sum is divided by its count, because the two counts are equal and cancel in the
        // ratio.
        if (k >= n * 3 / 4) {
            meanOurs += ours[k];
            meanRef += r;
            ++settled;
        }
    }
    return {std::sqrt(diff2 / ref2), (meanOurs - meanRef) / std::fabs(meanRef)};
}

// Energy into the load resistor over the run (rectangle rule on the samples).
double loadEnergy(const ReferenceCircuit& c, const std::vector<std::vector<double>>& signals, size_t stride, double dt) {
    // The load terminal columns start right after the signals. With one terminal the resistor goes
    // to ground; with two, the voltage across it is their difference.
    const size_t first = c.signals.size();
    const bool grounded = loadTerminals(c).size() == 1;
    const Part& r = *std::find_if(c.parts.begin(), c.parts.end(), [&](const Part& p) { return p.name == c.loadResistor; });
    double energy = 0;
    // Sample k·stride ends interval k, so the sum is a right-endpoint rectangle rule. A stride of
    // 2 on the reference's 0.5 us grid gives the same 1 us intervals as stride 1 on the coarse
    // run.
    for (size_t k = 1; k * stride < signals[first].size(); ++k) {
        const double v = signals[first][k * stride] - (grounded ? 0 : signals[first + 1][k * stride]);
        const double t = static_cast<double>(k) * dt;
        // Samples after the step time use the stepped resistance, matching the write that simulate
        // makes at the start of that step.
        const double ohms = c.loadStep && t > c.loadStep->at ? c.loadStep->ohms : r.value;
        energy += v * v / ohms * dt;
    }
    return energy;
}

class SolverAccuracy : public ::testing::TestWithParam<ReferenceCircuit> {};

TEST_P(SolverAccuracy, MatchesNgspiceAndConvergesWithTheStep) {
    const ReferenceCircuit& c = GetParam();
    const torvex::test::TempDirectory scratch;
    const std::string dir = scratch.path().string();
    // ngspice works in a scratch directory. Any error ends the test here, because every later
    // check needs the reference.
    const Samples reference = runNgspice(c, kGrid, dir);
    ASSERT_TRUE(reference.error.empty()) << reference.error;

    // The two runs differ only in step length, so together they measure how the error shrinks with
    // the step.
    const Trace coarse = simulate(c, 1e-6);
    const Trace fine = simulate(c, 0.5e-6);
    for (size_t i = 0; i < c.signals.size(); ++i) {
        const Errors at1 = compare(c.signals[i], coarse.signals[i], reference.signals[i], 1e-6);
        const Errors atHalf = compare(c.signals[i], fine.signals[i], reference.signals[i], 0.5e-6);
        const bool current = c.signals[i].inductorCurrent;
        std::printf("| %s | %s | RMS %.3f %% (%.3f %% at 0.5 us) | settled mean %+.3f %% |\n", c.name.c_str(),
                    c.signals[i].label.c_str(), 100 * at1.rms, 100 * atHalf.rms, 100 * at1.settled);
        // Inductor currents may differ by up to 1 % RMS and voltages by up to 0.5 %. Only voltages
        // must also settle within 0.5 % of the reference mean.
        EXPECT_LE(at1.rms, current ? 0.01 : 0.005) << c.signals[i].label;
        if (!current) {
            EXPECT_LE(std::fabs(at1.settled), 0.005) << c.signals[i].label;
        }
        // First order or better: halving the step at least about halves the
        // error, down to where the reference's own error shows.
        if (at1.rms > 1e-4) {
            // A bound of 0.6 leaves some room above an exact halving; for example, 0.4 % at 1 us
            // must fall to 0.24 % or less at 0.5 us.
            EXPECT_LE(atHalf.rms, 0.6 * at1.rms) << c.signals[i].label;
        }
    }
    // The 1 us run is compared with every second reference sample, both using 1 us rectangles, and
    // the ratio of their energies must be within 1 % of one.
    const double energy = loadEnergy(c, coarse.signals, 1, 1e-6);
    const double refEnergyAt1 = loadEnergy(c, reference.signals, 2, 1e-6);
    std::printf("| %s | load energy | %+.3f %% |\n", c.name.c_str(), 100 * (energy / refEnergyAt1 - 1));
    EXPECT_NEAR(energy / refEnergyAt1, 1, 0.01);
}

// Each circuit's name becomes its test name, so the names must be unique and valid as gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(ReferenceCircuits, SolverAccuracy, ::testing::ValuesIn(referenceCircuits()),
                         [](const auto& info) { return info.param.name; });

// Step responses with a known closed form.
TEST(SolverClosedForm, RcAndRlcStepResponses) {
    const auto cases = referenceCircuits();
    // The first two reference circuits must be the step cases: rc_step takes the exponential, and
    // the other takes the RLC formula.
    for (const ReferenceCircuit& c : {cases[0], cases[1]}) {
        const Trace run = simulate(c, 1e-6);
        double diff2 = 0, ref2 = 0;
        for (size_t k = 0; k < run.signals[0].size(); ++k) {
            const double t = static_cast<double>(k) * 1e-6;
            double exact;
            if (c.name == "rc_step") {
                // First-order response to a unit step with a 200 us time constant; for example, it
                // reaches 63.2 % at t = 200 us.
                exact = 1 - std::exp(-t / (200 * 1e-6));
            } else {
                // alpha is 1e4 per second. 1/(100e-6 · 10e-6) = 1e9, minus alpha² = 1e8, gives w =
                // 3e4 rad/s: an underdamped rise to 10 with decaying oscillation.
                const double alpha = 2 / (2 * 100e-6), w = std::sqrt(1 / (100e-6 * 10e-6) - alpha * alpha);
                exact = 10 * (1 - std::exp(-alpha * t) * (std::cos(w * t) + alpha / w * std::sin(w * t)));
            }
            diff2 += (run.signals[0][k] - exact) * (run.signals[0][k] - exact);
            ref2 += exact * exact;
        }
        // Relative RMS over the whole run at 1 us, with sample k taken at t = k us, must stay
        // below 0.1 %.
        EXPECT_LT(std::sqrt(diff2 / ref2), 1e-3) << c.name;
    }
}

}  // namespace
