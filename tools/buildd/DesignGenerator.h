#pragma once

#include <string>

#include "DesignError.h"

namespace torvex::buildd {

// The two files of a finished build.
struct GeneratedDesign {
    std::string interfaceYml;  // the design's signal table
    std::string image;         // Torvex.bin for the virtual board
};

// The virtual board's image formats: TVXSIM1 programs of sines and lags, or
// TVXSIM2 circuits for its solver.
enum class ImageFormat { Program = 1, Circuit = 2 };

// Builds a virtual-board design from the text of a netlist.yml. Both formats
// list the board's control registers and one writable signal per component
// parameter (from address 0x0100 on), and for every AC voltage source a
// read-only "<name>.out". A program drives each "<name>.out" with a sine of
// the source's amplitude and period; a circuit image runs the whole netlist
// and appends its probes and the signals of board ports and user blocks.
// Throws DesignError for a netlist that does not parse, has no components, or
// that the chosen format cannot run.
GeneratedDesign generateDesign(const std::string& netlistText, ImageFormat format = ImageFormat::Circuit);

}  // namespace torvex::buildd
