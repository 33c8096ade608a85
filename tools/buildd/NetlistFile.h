#pragma once

#include <map>
#include <string>
#include <vector>

#include "ComponentParameters.h"

namespace torvex::buildd {

// A component of netlist.yml.
struct NetlistPart {
    std::string name;
    std::string type;
    std::map<std::string, std::string> attributes;
    std::vector<std::string> pinNets;  // the net of each pin by pin number; empty for a pin on no net

    // The attribute's text, or the field's default when it is missing or empty.
    std::string text(const ParameterField& field) const;
};

// What the service reads from netlist.yml.
struct NetlistFile {
    std::vector<NetlistPart> parts;                             // in file order
    std::map<std::string, std::vector<std::string>> netAliases;  // every net, with its other names
};

// Parses the text of a netlist.yml. Throws DesignError when it is not YAML,
// has no components, names a component twice or puts a pin on two nets.
NetlistFile readNetlist(const std::string& text);

}  // namespace torvex::buildd
