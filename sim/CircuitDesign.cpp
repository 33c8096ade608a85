/*
 * Binds a solver circuit read from an image to the board's register file. The constructor marks
 * each parameter's image value as in force and fills roles_, which maps every address to a
 * parameter index, to -2 minus a probe index, or to kNone. boot writes the in-force values, plus a
 * companion word where the codec has one, into the registers. written decodes a word the host
 * stored and hands it to apply, which changes the circuit or its digital part, or refuses the
 * value so the old word is put back. refresh encodes a probe's live value from the solver only
 * when that register is read.
 */
#include "sim/CircuitDesign.h"

#include <cmath>

#include "sim/RegisterMap.h"

namespace torvex::sim {

using solver::Codec;
using solver::ParameterRegister;
using solver::ProbeKind;
using solver::Target;

CircuitDesign::CircuitDesign(std::span<const uint8_t> image) : CircuitDesign(solver::readImage(image)) {}

CircuitDesign::CircuitDesign(solver::CircuitImage image)
    : parameters_(std::move(image.parameters)), probes_(std::move(image.probes)),
      solver_(std::move(image.circuit)), roles_(reg::kCount, kNone), imageStep_(solver_.circuit().stepSeconds) {
    for (size_t i = 0; i < parameters_.size(); ++i) {
        inForce_.push_back(parameters_[i].imageValue);
        roles_[parameters_[i].address] = static_cast<int32_t>(i);
    }
    // Probe 0 is stored as -2 and probe 1 as -3, so probe roles never meet kNone (-1) or a
    // parameter index (0 and up); an address named by both a parameter and a probe ends up a
    // probe.
    for (size_t i = 0; i < probes_.size(); ++i) roles_[probes_[i].address] = -2 - static_cast<int32_t>(i);
}

// Seconds to rounded nanoseconds: a 2.5e-6 s step gives 2500, and an image without a step gives 0.
int64_t CircuitDesign::stepNs() const { return std::llround(imageStep_ * 1e9); }

void CircuitDesign::boot(std::span<uint32_t> registers) const {
    for (size_t i = 0; i < parameters_.size(); ++i) {
        const ParameterRegister& p = parameters_[i];
        registers[p.address] = solver::encode(p.codec, inForce_[i]);
        if (solver::hasCompanion(p.codec)) {
            // A two-word codec occupies base and base + 1; the companion is whichever of the two
            // this parameter's address is not, so with base 0x200 and address 0x201 the companion
            // is 0x200.
            const uint16_t other = p.address == p.base ? uint16_t(p.base + 1) : p.base;
            registers[other] = solver::encodeCompanion(p.codec, inForce_[i]);
        }
    }
}

void CircuitDesign::written(uint16_t address, std::span<uint32_t> registers) {
    const int32_t role = roles_[address];
    // Any role below -1 is a probe, which the host cannot set.
    if (role == kNone || role < -1) return;  // not ours, or a probe: refreshed when read
    const ParameterRegister& p = parameters_[static_cast<size_t>(role)];
    const double value = solver::decode(p.codec, registers[address]);
    if (apply(p, value)) {
        inForce_[static_cast<size_t>(role)] = value;
    } else {
        // The refused word is replaced by the encoding of the value still in force, so reading the
        // register back shows what the circuit actually uses.
        ++rejectedWrites_;
        registers[address] = solver::encode(p.codec, inForce_[static_cast<size_t>(role)]);
    }
}

bool CircuitDesign::apply(const ParameterRegister& p, double v) {
    solver::Circuit& c = solver_.circuit();
    solver::Digital& digital = solver_.digital();
    const size_t i = p.index;
    bool matrix = false;
    switch (p.target) {
    case Target::ResistorOhms:
        // The negated comparison refuses NaN as well as zero and negative values; a 0 ohm write is
        // refused and counted.
        if (!(v > 0)) return false;
        c.resistors[i].g = 1 / v;
        matrix = true;
        break;
    case Target::ResistorSiemens:
        c.resistors[i].g = v;
        matrix = true;
        break;
    case Target::InductorHenry:
        if (!(v > 0)) return false;
        c.inductors[i].henry = v;
        matrix = true;
        break;
    case Target::CapacitorFarad:
        if (!(v > 0)) return false;
        c.capacitors[i].farad = v;
        matrix = true;
        break;
    case Target::SourceP1:
        c.voltageSources[i].p1 = v;
        break;
    case Target::SourceP2:
        // The positive check applies only when the codec is SinePeriod; other source waveforms
        // take P2 as given.
        if (p.codec == Codec::SinePeriod && !(v > 0)) return false;
        c.voltageSources[i].p2 = v;
        break;
    case Target::SourceP3:
        c.voltageSources[i].p3 = v;
        break;
    case Target::CurrentAmps:
        c.currentSources[i].amps = v;
        break;
    case Target::TransformerRatio:
        if (!(v > 0)) return false;
        c.transformers[i].ratio = v;
        matrix = true;
        break;
    case Target::AmplifierGain:
        c.amplifiers[i].gain = v;
        matrix = true;
        break;
    case Target::AmplifierOffset:
        c.amplifiers[i].offset = v;
        break;
    case Target::ControlledGain:
        c.controlledSources[i].gain = v;
        matrix = true;
        break;
    case Target::PwmDuty:
        // Only duties above 1 are refused here; setDuty receives any other value.
        if (v > 1) return false;
        digital.setDuty(i, v);
        break;
    case Target::PwmReference:
        digital.setReference(i, v);
        break;
    case Target::PwmPeriod:
        if (!(v > 0)) return false;
        // Seconds become ticks at 1e8 per second: a 20e-6 s period gives 2000 ticks.
        digital.setPeriodTicks(i, std::llround(v * 1e8));
        break;
    case Target::PwmPhase:
        digital.setPhaseTicks(i, std::llround(v * 1e8));
        break;
    case Target::DigitalInputLevel:
        digital.setInput(i, v != 0);
        break;
    case Target::OutputGain:
        c.analogOutputs[i].gain = v;
        break;
    case Target::OutputOffset:
        c.analogOutputs[i].offset = v;
        break;
    }
    // Only elements that shape the solved matrix set this flag; sources, offsets, outputs and PWM
    // settings take effect without a rebuild.
    if (matrix) solver_.matrixChanged();
    return true;
}

void CircuitDesign::refresh(uint16_t address, std::span<uint32_t> registers) const {
    const int32_t role = roles_[address];
    // kNone and every parameter role are -1 or more, so only probes get past here.
    if (role > -2) return;
    const solver::Probe& p = probes_[static_cast<size_t>(-2 - role)];
    registers[address] = solver::encode(p.codec, probeValue(p));
}

double CircuitDesign::probeValue(const solver::Probe& p) const {
    const solver::Solver& s = solver_;
    const size_t i = static_cast<size_t>(p.a);
    switch (p.kind) {
    case ProbeKind::Voltage:
        return s.voltageAcross(p.a, p.b);
    case ProbeKind::ResistorCurrent:
        return s.resistorCurrent(i);
    case ProbeKind::InductorCurrent:
        return s.inductorCurrent(i);
    case ProbeKind::CapacitorCurrent:
        return s.capacitorCurrent(i);
    case ProbeKind::SourceCurrent:
        return s.voltageSourceCurrent(i);
    case ProbeKind::CurrentSourceCurrent:
        // A current source's current is its set value, read from the circuit rather than from a
        // solved result.
        return s.circuit().currentSources[i].amps;
    case ProbeKind::TransformerCurrent:
        return s.transformerCurrent(i);
    case ProbeKind::AmplifierCurrent:
        return s.amplifierCurrent(i);
    case ProbeKind::AmmeterCurrent:
        return s.ammeterCurrent(i);
    case ProbeKind::SwitchCurrent:
        return s.switchCurrent(i);
    case ProbeKind::DiodeCurrent:
        return s.diodeCurrent(i);
    case ProbeKind::NetLevel:
        return s.netHigh(p.a) ? 1 : 0;
    case ProbeKind::AnalogOutput:
        return s.analogOutput(i);
    }
    // Reached only when the kind matches no case above.
    return 0;
}

}  // namespace torvex::sim
