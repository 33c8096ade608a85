#pragma once

#include <string>
#include <vector>

namespace torvex::buildd {

// One field of a component type that the design exposes as a board signal.
struct ParameterField {
    std::string key;           // attribute key, e.g. "Resistance"
    std::string type;          // parameter type of the signal, e.g. "Resistance"
    std::string defaultValue;  // used when the netlist does not carry the attribute
};

// The parameter fields of a component type, in the schematic editor's order;
// empty for types without parameters (grounds, switches, gates, blocks...).
const std::vector<ParameterField>& parameterFieldsOf(const std::string& componentType);

}  // namespace torvex::buildd
