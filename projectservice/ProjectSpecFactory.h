#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "project/ProjectSpec.h"

namespace torvex {

// Assembles a project specification from circuits already loaded: one sheet
// per circuit, the main circuit and the tables of board ports in use. Holds
// no state.
class ProjectSpecFactory {
public:
    static constexpr int32_t kDigitalPortCount = 40;
    static constexpr int32_t kAnalogOutputCount = 32;
    static constexpr int32_t kAnalogInputCount = 8;

    // A hierarchical pin while the side it is shown on is sorted.
    struct HierarchicalPinPreProcessor {
        std::string name;
        double x = 0;
        double y = 0;
    };

    virtual ~ProjectSpecFactory() = default;

    // The specification of a project whose circuits are given by name.
    ProjectSpec assemble(const std::string& projectName, const std::string& projectDirectory,
                         std::map<std::string, Circuit> circuits, ProjectInterface interface) const;

    // How `circuit` looks as a sheet placed on another circuit: a
    // "HierarchicalPin" turned by exactly 1 + 0j is shown on the left, any
    // other on the right; each side top to bottom.
    CircuitSheet makeSheet(const std::string& name, const Circuit& circuit) const;

    // Orders each side by the pins' y on the sub-sheet, then x, then name,
    // and stores the names in the sheet.
    void sortPins(CircuitSheet& sheet, std::vector<HierarchicalPinPreProcessor>& left,
                  std::vector<HierarchicalPinPreProcessor>& right) const;

    // The top-level circuit: among the circuits without hierarchical pins,
    // the first one marked main, else the first; empty when none qualifies.
    std::string chooseMainCircuit(const std::map<std::string, Circuit>& circuits) const;

    // Marks the board ports that the "DigitalInput", "DigitalOutput",
    // "AnalogInput" and "AnalogOutput" items of `circuit` use. A "Port"
    // that is missing, not a number, or out of range marks nothing.
    void markPorts(ProjectSpec& spec, const Circuit& circuit) const;

    // The item's "Port" truncated toward zero; nothing for a missing,
    // non-numeric, infinite or NaN port, or one outside the int32 range.
    static std::optional<int32_t> portNumber(const DesignItem& item);
};

}  // namespace torvex
