#pragma once

#include "catalog/CircuitItemFactory.h"
#include "netlist/IntermediateNetlist.h"
#include "netlist/Netlist.h"

namespace torvex_algo {

// The netlist of a checked top-level result: every net with the component
// pins on it (hierarchical, ground, label and wire pads are left out, so a
// net of wires and labels has no pins), the names of a net's labels and sheet
// pins other than the net's own as its aliases (names that leave a pin
// unnamed, ending in ".", and names of other nets are not aliases), and
// every item as a component whose
// pins are its pads. A "Block" or "CBlock" carries the text of the file its
// "FileName" names under "Content", read with `readSource` (whose errors
// propagate).
torvex::Netlist convertToNetlist(const IntermediateNetlist& result, const torvex::SourceReader& readSource);

}  // namespace torvex_algo
