#pragma once

#include <stdexcept>
#include <string>

namespace torvex::buildd {

// A netlist the service cannot build; the text becomes the "ERROR>>" reason.
class DesignError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The two files of a finished build.
struct GeneratedDesign {
    std::string interfaceYml;  // the design's signal table
    std::string image;         // Torvex.bin for the virtual board
};

// Builds a virtual-board design from the text of a netlist.yml: the board's
// control registers, one writable signal per component parameter (from address
// 0x0100 on), and for every AC voltage source a read-only "<name>.out" signal
// driven by a sine of the source's amplitude and period.
// Throws DesignError for a netlist that does not parse, has no components, or
// carries a value the board cannot hold.
GeneratedDesign generateDesign(const std::string& netlistText);

}  // namespace torvex::buildd
