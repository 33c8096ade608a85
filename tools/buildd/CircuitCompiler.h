#pragma once

#include <string>
#include <vector>

#include "NetlistFile.h"
#include "ParameterSignals.h"
#include "SignalTable.h"

namespace torvex::buildd {

// Compiles a netlist into a TVXSIM2 image for the virtual board's solver.
// Parameters keep the registers `signals` gave them; `table` gains, in this
// order, a read-only probe per named net and per alias, then per part its
// probes and writable inputs: "<L>.i", "<C>.v", "<ammeter>.i", an AC
// source's "<name>.out" on its existing address, a writable value for each
// analog and digital input port (named after the net it drives when that has a
// name, else "<port>.value"), "<port>.out" of outputs (a port is named by its
// type and number, "DigitalOutput0", when it has a number), "<motor>.w", and for a Verilog or C
// block one signal per port, "<block>.<port>": writable for outputs (a script
// plays the block), read-only for inputs.
// Throws DesignError naming the component for an unsupported type, a value out
// of range (R, L, C, turns ratio or periods not > 0, a duty cycle outside 0..1),
// a loop of voltage sources, a current source into an open node, a logic net
// with two drivers or used as a circuit node, or a circuit too large to solve.
std::string compileCircuit(const NetlistFile& netlist, const std::vector<PartSignals>& signals, SignalTable& table);

}  // namespace torvex::buildd
