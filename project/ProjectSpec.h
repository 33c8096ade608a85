#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "catalog/CircuitSheet.h"
#include "project/ProjectInterface.h"
#include "project/Circuit.h"

namespace torvex {

// The resolved, self-contained description of one project that a build works
// from. A value type: copies are deep and independent.
struct ProjectSpec {
    int32_t digitalPortCount = 0;
    int32_t analogOutputCount = 0;
    int32_t analogInputCount = 0;
    std::map<std::string, Circuit> circuits;  // by circuit name (file stem)
    CircuitSheets sheets;                     // one per circuit, by circuit name
    ProjectInterface interface;               // the last build's signals; empty without one
    std::string mainCircuitName;              // empty when no circuit qualifies
    std::string projectName;
    std::string projectDirectory;
    std::vector<int32_t> digitalPortDirections;  // 0 unused, 1 DigitalOutput, 2 DigitalInput
    std::vector<bool> analogInputsUsed;
    std::vector<bool> analogOutputsUsed;
    // Circuits left out because their files could not be read:
    // "<file>: <reason>" (the reason names the line and key where it can).
    std::vector<std::string> unreadableCircuits;

    bool operator==(const ProjectSpec&) const = default;
};

}  // namespace torvex
