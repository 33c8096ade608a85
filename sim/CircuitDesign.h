#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/solver/ImageReader.h"
#include "sim/solver/Solver.h"

namespace torvex::sim {

// A TVXSIM2 design on the board: the solver with its parameters and probes
// mapped onto registers. Parameter registers hold the value in force (the
// image's until the host writes a valid word); probes are encoded only when
// something reads them.
class CircuitDesign {
public:
    // Throws std::invalid_argument "line N: ..." for a bad image.
    explicit CircuitDesign(std::span<const uint8_t> image);

    // The image's step in ns, 0 when it names none.
    int64_t stepNs() const;
    // Puts the parameters' words into freshly cleared registers.
    void boot(std::span<uint32_t> registers) const;
    // The host wrote `address` (already stored): a parameter takes the word
    // at the next step, or refuses it and the register is restored; a probe
    // keeps its own value.
    void written(uint16_t address, std::span<uint32_t> registers);
    // Encodes the probe at `address`, if there is one.
    void refresh(uint16_t address, std::span<uint32_t> registers) const;

    // One step; false when the solver faults (fault() says why).
    bool step(int64_t ticks) { return solver_.step(ticks); }
    // Back to t = 0 and rest; written parameters stay.
    void restart() { solver_.reset(); }

    const std::string& fault() const { return solver_.fault(); }
    uint64_t rejectedWrites() const { return rejectedWrites_; }
    const solver::SolverCounters& solverCounters() const { return solver_.counters(); }
    const solver::Solver& solver() const { return solver_; }

private:
    static constexpr int32_t kNone = -1;

    CircuitDesign(solver::CircuitImage image);
    // False when the value cannot be taken (R, L, C, ratio, period <= 0 ...).
    bool apply(const solver::ParameterRegister& p, double value);
    double probeValue(const solver::Probe& p) const;

    std::vector<solver::ParameterRegister> parameters_;
    std::vector<double> inForce_;
    std::vector<solver::Probe> probes_;
    solver::Solver solver_;
    // By address: a parameter's index, or -2 - a probe's index, or kNone.
    std::vector<int32_t> roles_;
    double imageStep_ = 0;
    uint64_t rejectedWrites_ = 0;
};

}  // namespace torvex::sim
