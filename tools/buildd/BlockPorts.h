#pragma once

#include <string>
#include <vector>

#include "NetlistFile.h"

namespace torvex::buildd {

// A port of a user block that has a pin on the schematic.
struct BlockPort {
    std::string name;
    bool input = true;
    bool oneBit = false;  // a logic signal; else a 32-bit value
};

// The ports of a "Block" (Verilog) or "CBlock" (C) in pin order, read from
// its source text ("Content"); a Verilog block's six trailing clocking ports
// have no pins. Throws DesignError naming the block when the source does not
// declare its ports readably.
std::vector<BlockPort> blockPorts(const NetlistPart& block);

}  // namespace torvex::buildd
