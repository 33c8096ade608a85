/*
 * Checks the board's solver against energy conservation rather than an outside reference. Each
 * circuit image is built at a 1 us step and advanced 100 ticks at a time. One test requires the
 * branch powers to cancel on every step. The other requires that the energy the sources deliver
 * over a long run equals what resistors, switches and diodes absorb plus what the inductor and
 * capacitor hold at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim/CircuitDesign.h"
#include "sim/solver/ReferenceCircuits.h"

namespace {

using namespace solvertest;

std::span<const uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The reference circuits are built once, on the first call, and looked up by name; the name must
// be one of them.
const ReferenceCircuit& named(const std::string& name) {
    static const auto cases = referenceCircuits();
    return *std::find_if(cases.begin(), cases.end(), [&](const auto& c) { return c.name == name; });
}

// The branch powers of every step sum to zero up to rounding (Tellegen), in
// circuits whose switching falls on step boundaries.
TEST(SolverInvariants, BranchPowersBalance) {
    for (const char* name : {"buck_ccm", "boost", "diode_bridge_rc", "rlc_ringing"}) {
        SCOPED_TRACE(name);
        torvex::sim::CircuitDesign design(bytes(imageOf(named(name), 1e-6)));
        double residual = 0, delivered = 0;
        // Runs 2000 steps of 100 ticks, which is 2 ms at 1 us each. Magnitudes are summed, so
        // residuals of opposite sign cannot cancel.
        for (int k = 0; k < 2000; ++k) {
            ASSERT_TRUE(design.step(100));
            double source = 0;
            residual += std::fabs(design.solver().powerBalance(source)) * 1e-6;
            delivered += std::fabs(source) * 1e-6;
        }
        EXPECT_GT(delivered, 0);
        // The residual energy must stay below one billionth of the delivered energy.
        EXPECT_LT(residual, 1e-9 * delivered);
    }
}

// The integration's own energy error stays small: what the sources deliver
// is what the resistors and switches take plus what L and C store.
TEST(SolverInvariants, SourceEnergyIsAccountedFor) {
    torvex::sim::CircuitDesign design(bytes(imageOf(named("buck_ccm"), 1e-6)));
    const auto& s = design.solver();
    double delivered = 0, dissipated = 0;
    for (int k = 0; k < 20000; ++k) {
        ASSERT_TRUE(design.step(100));
        double source = 0;
        // Only the source power that powerBalance fills in is used here; its returned residual is
        // ignored.
        s.powerBalance(source);
        delivered += source * 1e-6;
        double absorbed = 0;
        for (size_t i = 0; i < s.circuit().resistors.size(); ++i) absorbed += s.resistorCurrent(i) * s.resistorCurrent(i) / s.circuit().resistors[i].g;
        // Switches and diodes absorb their current times the voltage across their two terminals.
        for (size_t i = 0; i < s.circuit().switches.size(); ++i) {
            const auto& q = s.circuit().switches[i];
            absorbed += s.switchCurrent(i) * s.voltageAcross(q.a, q.b);
        }
        for (size_t i = 0; i < s.circuit().diodes.size(); ++i) {
            const auto& d = s.circuit().diodes[i];
            absorbed += s.diodeCurrent(i) * s.voltageAcross(d.a, d.k);
        }
        dissipated += absorbed * 1e-6;
    }
    const auto& c = s.circuit();
    const double vC = s.voltage(3), iL = s.inductorCurrent(0);
    // Only the final stored energy is added, so the balance assumes L and C start empty. The 3 %
    // tolerance allows for the integration error built up over 20 ms.
    const double stored = 0.5 * c.capacitors[0].farad * vC * vC + 0.5 * c.inductors[0].henry * iL * iL;
    EXPECT_NEAR((dissipated + stored) / delivered, 1, 0.03);
}

}  // namespace
