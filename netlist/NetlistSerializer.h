#pragma once

#include <vector>

#include "netlist/Netlist.h"
#include "project/ResourceSerializer.h"

namespace torvex {

// Writes netlist.yml: a map with "components" (by name, in list order: "type",
// "pins", "attributes") and then "nets" (by name, in byte order: the pins on
// each net), then, when a net has other names, "aliases" (by alias, in byte
// order: the name of the net it names). Every pin is a map of "number",
// "pin_type" and "owner_name".
class NetlistSerializer : public ResourceSerializer {
public:
    // `resource` must be a Netlist (std::invalid_argument otherwise).
    std::vector<char> serialize(const Resource& resource) override;
    std::vector<char> serialize() override;
};

// The same bytes through the YAML library's emitter, many times slower: the
// serializer leaves it the rare netlist with a key too long for "key: value".
std::vector<char> writeNetlistWithEmitter(const Netlist& netlist);

}  // namespace torvex
