#pragma once

#include <map>
#include <string>
#include <vector>

#include "NetlistFile.h"
#include "SignalTable.h"

namespace torvex::buildd {

// Where a component's parameters landed in the signal table.
struct PartSignals {
    std::map<std::string, int> addressOf;  // by attribute key
    int outAddress = -1;                   // "<name>.out" of an AC voltage source
};

// Adds one writable signal per parameter field of every part, in part order,
// and "<name>.out" after an AC voltage source's fields: the signals every
// image format keeps at the same addresses.
std::vector<PartSignals> addParameterSignals(const NetlistFile& netlist, SignalTable& table);

// The leading number of an attribute text, as the schematic editor reads it;
// throws DesignError naming the component when there is none or it is not finite.
double numberOf(const std::string& component, const std::string& key, const std::string& text);

// Shortest text that reads back as the same double.
std::string shortest(double value);

}  // namespace torvex::buildd
