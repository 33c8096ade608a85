#pragma once

#include <optional>
#include <string>
#include <vector>

// Reference circuits described once, written both as a TVXSIM2 image for the
// board's solver and as an ngspice netlist with the same idealised devices.
namespace solvertest {

struct Part {
    char kind;  // R L C V (dc) A (sine) I S (switch) D
    std::string name;
    std::string a, b;  // nodes; "0" is ground
    double value = 0;  // ohms, henry, farad, volts, amps, amplitude
    std::string gate = "";  // S: the gate net
    bool body = false; // S: with a body diode b -> a
    double period = 0; // A: sine period
};

struct PwmSource {
    std::string net;
    double duty, period, phase;
    // Optional duty step, taken at the next period start after `at`.
    std::optional<std::pair<double, double>> dutyStep;  // {at, duty}
};

struct LoadStep {
    std::string resistor;
    double at, ohms;
};

// Compared signals: a node voltage or an inductor current. A switched node
// is compared by its mean over each `window` seconds (a switching period):
// sample by sample it differs wherever an edge falls inside a step. The
// reference then carries its running integral instead.
struct Signal {
    std::string label;
    bool inductorCurrent;
    std::string what;  // node or inductor name
    double window = 0;
};

struct ReferenceCircuit {
    std::string name;
    std::vector<Part> parts;
    std::vector<PwmSource> pwms;
    std::optional<LoadStep> loadStep;
    double duration;
    std::vector<Signal> signals;   // [0] is the output voltage
    std::string loadResistor;      // energy into it is compared
};

extern const double kDiodeVf, kDiodeRon, kOff, kSwitchRon;

std::vector<ReferenceCircuit> referenceCircuits();

// The load resistor's nodes other than ground, written after the signals.
std::vector<std::string> loadTerminals(const ReferenceCircuit& c);

// Node numbers in order of first use (ground is 0).
struct Numbered {
    std::vector<std::string> nodes;  // [0] = "0"
    int number(const std::string& node) const;
};
Numbered numberNodes(const ReferenceCircuit& c);

// The image: parameters of stepped resistors and PWMs get registers from
// 0x0100 on, in that order (see stepRegister / dutyRegister).
std::string imageOf(const ReferenceCircuit& c, double step);
constexpr unsigned kLoadRegister = 0x0100;  // Resistance, two registers
constexpr unsigned kFirstPwmRegister = 0x0102;  // three per PWM: duty, period, phase

// The netlist: transient from rest to c.duration, every signal linearised
// to `grid` seconds and written to `out` (columns: t value per signal).
std::string netlistOf(const ReferenceCircuit& c, double grid, const std::string& out);

// Runs ngspice on the netlist; the samples on the grid of each signal, then
// of each load terminal, or an error text.
struct Samples {
    std::vector<std::vector<double>> signals;
    std::string error;
};
Samples runNgspice(const ReferenceCircuit& c, double grid, const std::string& dir);

}  // namespace solvertest
