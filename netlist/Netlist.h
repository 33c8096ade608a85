#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "project/Resource.h"

namespace torvex {

// One pin of a netlist component, as listed on the component and on its net.
struct NetlistComponentPin {
    int32_t number = 0;   // the pad's position in the owning item's pads
    int32_t pinType = 0;  // "pin_type"
    std::string ownerName;  // "owner_name": the component that owns the pin

    friend bool operator==(const NetlistComponentPin&, const NetlistComponentPin&) = default;
};

struct NetlistComponent {
    std::string type;  // the item's type name
    std::string name;  // prefixed with the sheet names it was placed through: "S1.C1"
    std::vector<NetlistComponentPin> pins;
    // The item's attributes except "Name"; a Verilog or C block adds its
    // source text as "Content". Ordered, so the file is the same on every run.
    std::map<std::string, std::string> attributes;

    friend bool operator==(const NetlistComponent&, const NetlistComponent&) = default;
};

// What the build service compiles: the components with their pins, the
// nets with the component pins on each, and the other names the schematic
// gives a net (its further labels, the sheet pins on it). A build writes it, with
// NetlistSerializer, as kFileName in the directory it packs and uploads
// (<project>/tmp/netlist).
class Netlist : public Resource {
public:
    static constexpr std::string_view kFileName = "netlist.yml";

    std::map<std::string, std::vector<NetlistComponentPin>> nets;  // by net name
    std::vector<NetlistComponent> components;
    std::map<std::string, std::string> aliases;  // another name of a net -> the net's name
};

}  // namespace torvex
