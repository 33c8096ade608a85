/*
 * Writes a Netlist as YAML bytes by one of two routes. The fast route uses BlockYamlWriter at
 * fixed column indents and is taken only when hasOnlySimpleKeys accepts every component name,
 * attribute key, net name and alias. Otherwise the whole netlist goes through the YAML library's
 * emitter. Both routes write "components", then "nets", then "aliases" when there are any, with
 * every pin as the same three-key map. The argument-free serialize writes an empty netlist through
 * the same path.
 */
#include "netlist/NetlistSerializer.h"

#include <stdexcept>

#include "formats/BlockYamlWriter.h"
#include "formats/YamlSupport.h"

namespace torvex {
namespace {

// An empty map or sequence comes out as "{}" or "[]".
void beginMap(YAML::Emitter& out, bool empty) {
    // Flow style is set only for the empty case, so non-empty maps stay in block style.
    if (empty) out << YAML::Flow;
    out << YAML::BeginMap;
}

void beginSeq(YAML::Emitter& out, bool empty) {
    if (empty) out << YAML::Flow;
    out << YAML::BeginSeq;
}

// Emitter counterpart of writePins: each pin is a block map, and an empty list comes out as "[]".
void writeEmitterPins(YAML::Emitter& out, const std::vector<NetlistComponentPin>& pins) {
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

// One key that BlockYamlWriter cannot write plainly sends the whole netlist to the emitter route.
// Only keys are checked; values are written through text().
bool hasOnlySimpleKeys(const Netlist& netlist) {
    using yaml::BlockYamlWriter;
    for (const NetlistComponent& component : netlist.components) {
        if (!BlockYamlWriter::isSimpleKey(component.name)) return false;
        for (const auto& [key, value] : component.attributes)
            if (!BlockYamlWriter::isSimpleKey(key)) return false;
    }
    for (const auto& [name, pins] : netlist.nets)
        if (!BlockYamlWriter::isSimpleKey(name)) return false;
    for (const auto& [alias, net] : netlist.aliases)
        if (!BlockYamlWriter::isSimpleKey(alias)) return false;
    return true;
}

// Pins as a sequence whose items start at `column`.
void writePins(yaml::BlockYamlWriter& out, size_t column, const std::vector<NetlistComponentPin>& pins) {
    // For an empty list the loop writes nothing. Otherwise itemKey opens each item at `column` and
    // its other keys sit two columns further in, e.g. column 6 puts "pin_type" at 8.
    if (pins.empty()) out.emptySequence();
    for (const NetlistComponentPin& pin : pins) {
        out.itemKey(column, "number");
        out.value(pin.number);
        out.key(column + 2, "pin_type");
        out.value(pin.pinType);
        out.key(column + 2, "owner_name");
        out.value(pin.ownerName);
    }
}

std::vector<char> write(const Netlist& netlist) {
    if (!hasOnlySimpleKeys(netlist)) return writeNetlistWithEmitter(netlist);
    yaml::BlockYamlWriter out;
    // Indents 0, 2, 4 and 6 follow the nesting: top-level key, component name, its fields, then
    // pins or attribute entries.
    out.key(0, "components");
    if (netlist.components.empty()) out.emptyMapping();
    for (const NetlistComponent& component : netlist.components) {
        out.key(2, component.name);
        out.key(4, "type");
        out.value(component.type);
        out.key(4, "pins");
        writePins(out, 6, component.pins);
        out.key(4, "attributes");
        if (component.attributes.empty()) out.emptyMapping();
        for (const auto& [key, value] : component.attributes) {
            out.key(6, key);
            out.text(value);
        }
    }
    // Net pins start at column 4, one level shallower than component pins, because nets have no
    // field layer.
    out.key(0, "nets");
    if (netlist.nets.empty()) out.emptyMapping();
    for (const auto& [name, pins] : netlist.nets) {
        out.key(2, name);
        writePins(out, 4, pins);
    }
    // Left out when empty, so a netlist without aliases reads as it always did.
    if (!netlist.aliases.empty()) {
        out.key(0, "aliases");
        for (const auto& [alias, net] : netlist.aliases) {
            out.key(2, alias);
            out.text(net);
        }
    }
    return out.bytes();
}

}  // namespace

std::vector<char> writeNetlistWithEmitter(const Netlist& netlist) {
    YAML::Emitter out;
    out << YAML::BeginMap << YAML::Key << "components" << YAML::Value;
    beginMap(out, netlist.components.empty());
    for (const NetlistComponent& component : netlist.components) {
        yaml::writeKey(out, component.name);
        out << YAML::Value << YAML::BeginMap;
        out << YAML::Key << "type" << YAML::Value << component.type;
        out << YAML::Key << "pins" << YAML::Value;
        writeEmitterPins(out, component.pins);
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
        writeEmitterPins(out, pins);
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
    // Emitter failures are checked only once, after everything is written, and turn into
    // std::runtime_error with the library's message.
    if (!out.good()) throw std::runtime_error("Could not write the netlist: " + out.GetLastError());
    return yaml::bytesOf(out);
}

std::vector<char> NetlistSerializer::serialize(const Resource& resource) {
    // Any other Resource subclass is rejected here, not partly written.
    const auto* netlist = dynamic_cast<const Netlist*>(&resource);
    if (!netlist) throw std::invalid_argument("NetlistSerializer can only write a Netlist");
    return write(*netlist);
}

// Produces "components" and "nets" as empty maps, with no "aliases" key.
std::vector<char> NetlistSerializer::serialize() { return write(Netlist()); }

}  // namespace torvex
