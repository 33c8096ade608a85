#pragma once

#include "catalog/CircuitItemFactory.h"
#include "netlist/Netlist.h"
#include "project/ProjectSpec.h"

namespace torvex_algo {

// The netlist step of a build: solves the project's main circuit (an empty
// circuit when the project has none) with every sub-circuit it places, checks
// the result and converts it. `spec` is not changed. Throws
// std::runtime_error: "Incorrect circuit." when the check finds an error
// (each finding logged at ERROR), or the builder's error for a circular sheet
// reference or a repeated name; the errors of `readSource` propagate.
torvex::Netlist generateNetlist(const torvex::ProjectSpec& spec, const torvex::CircuitItemFactory& factory,
                                const torvex::SourceReader& readSource);

}  // namespace torvex_algo
