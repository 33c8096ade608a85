#pragma once

#include <vector>

#include "netlist/IntermediateNetlist.h"

namespace torvex_algo {

// The findings on a top-level netlist: user blocks whose source could not be
// read ("B1: Not enough ports") and sheets that place no existing circuit
// ("S1: no circuit named filt"); only when there are none of those (they leave
// the pins wired to them alone), component pins that touch nothing ("R1 pin 0
// is unconnected."; label and wire pads do not count) and "The Circuit is not
// grounded." when no net joins ground to a component. All of these are
// errors; without any, the single notice "The circuit is correct.".
std::vector<CircuitMessage> checkConnectivity(const IntermediateNetlist& netlist);

// Logs the findings (errors at ERROR, the notice at INFO) and throws
// std::runtime_error("Incorrect circuit.") when any is an error.
void requireCorrectCircuit(const std::vector<CircuitMessage>& messages);

}  // namespace torvex_algo
