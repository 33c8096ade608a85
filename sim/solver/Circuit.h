#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torvex::sim::solver {

// A circuit as the solver takes it: elements grouped by kind, so that a step
// runs one tight loop per kind. Node 0 is ground; nodes are 1..nodeCount.
// Digital nets are numbered from 0. Values are SI units.

struct Resistor {
    int a, b;
    double g;  // conductance, 0 for an open branch
};

struct Inductor {
    int a, b;
    double henry;
    double initialAmps;
};

struct Capacitor {
    int a, b;
    double farad;
    double initialVolts;
};

enum class Waveform : uint8_t { Dc, Sine, Ramp, Input };

// A voltage source v(p) - v(n) = value(t); its current, p -> n through the
// source, is an unknown of its own.
//   Dc:    value = p1
//   Sine:  value = p1 * sin(2 pi t / p2 + p3 degrees)
//   Ramp:  value = p1 * t + p2
//   Input: value = p2 * p1 + p3 (analog input: value, gain, offset)
struct VoltageSource {
    int p, n;
    Waveform waveform;
    double p1, p2, p3;
};

// Draws `amps` out of p into n.
struct CurrentSource {
    int p, n;
    double amps;
};

// Ideal: v(p1, n1) = ratio * v(p2, n2); winding 1's current is an unknown.
struct Transformer {
    int p1, n1, p2, n2;
    double ratio;
};

// v(op, on) = gain * v(ip, in) + offset; the output current is an unknown.
struct Amplifier {
    int op, on, ip, in;
    double gain, offset;
};

// 0 V between a and b; `out` (0 for none) is driven at `voltsPerAmp` of the
// current a -> b. Also the branch a current-controlled source can follow.
struct Ammeter {
    int a, b, out;
    double voltsPerAmp;
};

// Injects gain * (the current of ammeter `ammeter`) into node `node`.
struct CurrentControlledSource {
    int node;
    int ammeter;
    double gain;
};

// Piecewise linear: on, a voltage vf behind ron; off, roff. With a gate net
// (a thyristor) it turns on only while the net is high.
struct Diode {
    int a, k;
    double vf, ron, roff;
    int gateNet = -1;
};

// ron while its gate net is high, else roff.
struct Switch {
    int a, b;
    int gateNet;
    double ron, roff;
};

struct Pwm {
    int net;
    double duty, period, phase;  // period and phase in seconds
    int modulatorInput = -1;     // a node: duty = v / reference
    double reference = 1;
};

enum class Gate : uint8_t { And, Or, Xor, Not, Comparator, Latch };

// Comparator: out = v(inputs[0]) > v(inputs[1]) (nodes). Latch: inputs S, R.
struct Logic {
    Gate kind;
    int out;
    std::vector<int> inputs;
};

struct DigitalInput {
    int net;
    bool high;
};

struct AnalogOutput {
    int node;
    double gain, offset;
};

struct Circuit {
    double stepSeconds = 0;  // 0: keep the board's
    int nodeCount = 0;
    std::vector<std::string> nodeNames;  // [0] is ground
    std::vector<std::string> netNames;

    std::vector<Resistor> resistors;
    std::vector<Inductor> inductors;
    std::vector<Capacitor> capacitors;
    std::vector<VoltageSource> voltageSources;
    std::vector<CurrentSource> currentSources;
    std::vector<Transformer> transformers;
    std::vector<Amplifier> amplifiers;
    std::vector<Ammeter> ammeters;
    std::vector<CurrentControlledSource> controlledSources;
    std::vector<Diode> diodes;
    std::vector<Switch> switches;
    std::vector<Pwm> pwms;
    std::vector<Logic> logic;
    std::vector<DigitalInput> digitalInputs;
    std::vector<AnalogOutput> analogOutputs;
};

}  // namespace torvex::sim::solver
