#include "netlist/NetlistSerializer.h"

#include <stdexcept>

#include "formats/YamlSupport.h"

namespace torvex {
namespace {

// An empty map or sequence comes out as "{}" or "[]".
void beginMap(YAML::Emitter& out, bool empty) {
    if (empty) out << YAML::Flow;
    out << YAML::BeginMap;
}

void beginSeq(YAML::Emitter& out, bool empty) {
    if (empty) out << YAML::Flow;
    out << YAML::BeginSeq;
}

void writePins(YAML::Emitter& out, const std::vector<NetlistComponentPin>& pins) {
    beginSeq(out, pins.empty());
    for (const NetlistComponentPin& pin : pins) {
        out << YAML::BeginMap;
        out << YAML::Key << "number" << YAML::Value << pin.number;
        out << YAML::Key << "pin_type" << YAML::Value << pin.pinType;
        out << YAML::Key << "owner_name" << YAML::Value << pin.ownerName;
        out << YAML::EndMap;
    }
    out << YAML::EndSeq;
}

std::vector<char> write(const Netlist& netlist) {
    YAML::Emitter out;
    out << YAML::BeginMap << YAML::Key << "components" << YAML::Value;
    beginMap(out, netlist.components.empty());
    for (const NetlistComponent& component : netlist.components) {
        yaml::writeKey(out, component.name);
        out << YAML::Value << YAML::BeginMap;
        out << YAML::Key << "type" << YAML::Value << component.type;
        out << YAML::Key << "pins" << YAML::Value;
        writePins(out, component.pins);
        out << YAML::Key << "attributes" << YAML::Value;
        beginMap(out, component.attributes.empty());
        for (const auto& [key, value] : component.attributes) {
            yaml::writeKey(out, key);
            out << YAML::Value;
            yaml::writeText(out, value);
        }
        out << YAML::EndMap << YAML::EndMap;
    }
    out << YAML::EndMap;

    out << YAML::Key << "nets" << YAML::Value;
    beginMap(out, netlist.nets.empty());
    for (const auto& [name, pins] : netlist.nets) {
        yaml::writeKey(out, name);
        out << YAML::Value;
        writePins(out, pins);
    }
    out << YAML::EndMap;

    // Left out when empty, so a netlist without aliases reads as it always did.
    if (!netlist.aliases.empty()) {
        out << YAML::Key << "aliases" << YAML::Value << YAML::BeginMap;
        for (const auto& [alias, net] : netlist.aliases) {
            yaml::writeKey(out, alias);
            out << YAML::Value;
            yaml::writeText(out, net);
        }
        out << YAML::EndMap;
    }
    out << YAML::EndMap;
    if (!out.good()) throw std::runtime_error("Could not write the netlist: " + out.GetLastError());
    return yaml::bytesOf(out);
}

}  // namespace

std::vector<char> NetlistSerializer::serialize(const Resource& resource) {
    const auto* netlist = dynamic_cast<const Netlist*>(&resource);
    if (!netlist) throw std::invalid_argument("NetlistSerializer can only write a Netlist");
    return write(*netlist);
}

std::vector<char> NetlistSerializer::serialize() { return write(Netlist()); }

}  // namespace torvex
