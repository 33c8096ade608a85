#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace torvex {

// What a circuit looks like when another circuit places it as a
// hierarchical sheet: its pin names on either side, top to bottom.
struct CircuitSheet {
    std::string name;
    std::vector<std::string> leftPins;
    std::vector<std::string> rightPins;
    std::set<std::string> itemNames;

    friend bool operator==(const CircuitSheet&, const CircuitSheet&) = default;
};

// The sheets of a project by circuit name.
using CircuitSheets = std::map<std::string, CircuitSheet>;

}  // namespace torvex
