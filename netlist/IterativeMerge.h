#pragma once

#include <vector>

#include "netlist/IntermediateNetlist.h"

namespace torvex_algo {

// True when two pads are one node: both carry the same non-empty net name,
// or neither came out of a sub-circuit and they lie on exactly the same point
// (floating-point equality: 0.0 meets -0.0, NaN meets nothing).
bool padsConnect(const NetlistPad& a, const NetlistPad& b);

// Merges connected nets in place until no two nets connect.
//
// The result is defined by the pairwise scan that merges the first connected
// pair (i, j), i < j, into net i (each list of net i followed by the same list
// of net j), removes net j and starts over. That scan makes every connected
// group of nets one net at the place of its first member, and grows it by
// always taking next the earliest remaining net that touches what it holds.
// This does the same growth with the nets grouped by net name and by point,
// in O(pads · log nets).
void iterativeMerge(std::vector<IntermediateNet>& nets);

}  // namespace torvex_algo
