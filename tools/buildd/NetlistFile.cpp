/*
 * Reads a netlist.yml text into parts and nets, refusing anything that is not well-formed.
 * readNetlist parses the YAML, then readNets maps each (owner, pin number) pair to its net name
 * and records every net, readAliases attaches other names to nets already recorded, and readPart
 * builds each component, looking its pins up in the net map. Nets must therefore be read before
 * aliases and parts. Every text taken from the file passes the UTF-8 check, and yaml-cpp
 * conversion errors met on the way become DesignError.
 */
#include "NetlistFile.h"

#include <yaml-cpp/yaml.h>

#include <set>
#include <utility>

#include "DesignError.h"

namespace torvex::buildd {

namespace {

using PinKey = std::pair<std::string, int>;  // owner, pin number

// Well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF): the
// texts the service writes back into YAML files must be Unicode.
bool isUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Counts the bytes after the lead byte. C0 and C1 could only start an overlong two-byte
        // form, 80 to BF are continuation bytes, and F5 and up lie past U+10FFFF, so all of these
        // give -1.
        const int extra = lead < 0x80 ? 0 : lead < 0xC2 ? -1 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF5 ? 3 : -1;
        // Refuses a sequence cut off by the end of the text: in a 3-byte text, a three-byte lead
        // at index 1 leaves only 2 bytes.
        if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra)) return false;
        // Keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three extra bytes.
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Two-byte overlongs are already refused by the C2 lower bound; E0 80 80 decodes to 0 here
        // and is refused.
        const bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::string text(const YAML::Node& node, const std::string& what) {
    std::string value = node.as<std::string>();
    if (!isUtf8(value)) throw DesignError("netlist: " + what + " is not UTF-8 text");
    return value;
}

// A missing or non-scalar node, such as a list or a map, gives an empty text instead of an error.
std::string scalar(const YAML::Node& node) { return node && node.IsScalar() ? text(node, "a value") : std::string(); }

// Pin numbers beyond any real part's pin count are refused before they size a vector.
constexpr int kMaxPinNumber = 4096;

int pinNumber(const YAML::Node& pin, const std::string& where) {
    const YAML::Node number = pin.IsMap() ? pin["number"] : YAML::Node();
    int value = -1;
    // as<int>(-1) gives -1 for a text that is not an integer, such as "A1", so that text is
    // refused like a missing number.
    if (number && number.IsScalar()) value = number.as<int>(-1);
    if (value < 0 || value > kMaxPinNumber) throw DesignError(where + ": a pin has no valid number");
    return value;
}

std::map<PinKey, std::string> readNets(const YAML::Node& nets, NetlistFile& file) {
    std::map<PinKey, std::string> netOfPin;
    if (!nets || !nets.IsMap()) return netOfPin;
    for (const auto& net : nets) {
        const std::string name = text(net.first, "a net name");
        // Records the net even when it has no pins, so that an alias may still name it.
        file.netAliases[name];
        if (!net.second.IsSequence()) continue;
        for (const YAML::Node& pin : net.second) {
            PinKey key{scalar(pin["owner_name"]), pinNumber(pin, "net " + name)};
            // The same pin listed twice on one net is accepted; only a second, different net is an
            // error.
            auto [at, added] = netOfPin.emplace(key, name);
            if (!added && at->second != name)
                throw DesignError(key.first + ": pin " + std::to_string(key.second) + " is on two nets, " +
                                  at->second + " and " + name);
        }
    }
    return netOfPin;
}

void readAliases(const YAML::Node& aliases, NetlistFile& file) {
    if (!aliases || !aliases.IsMap()) return;
    for (const auto& alias : aliases) {
        // An alias of a net that is absent from the nets section is skipped without error.
        auto net = file.netAliases.find(scalar(alias.second));
        if (net != file.netAliases.end()) net->second.push_back(text(alias.first, "an alias"));
    }
}

NetlistPart readPart(const YAML::Node& nameNode, const YAML::Node& body, const std::map<PinKey, std::string>& netOfPin) {
    NetlistPart part;
    part.name = text(nameNode, "a component name");
    if (part.name.empty()) throw DesignError("a component has no name");
    if (!body.IsMap()) throw DesignError(part.name + ": not a mapping");
    part.type = scalar(body["type"]);
    if (part.type.empty()) throw DesignError(part.name + ": no component type");
    const YAML::Node attributes = body["attributes"];
    // A missing or non-mapping attributes section leaves the part without attributes; a non-scalar
    // value is stored as empty text.
    if (attributes && attributes.IsMap())
        for (const auto& attribute : attributes)
            part.attributes[text(attribute.first, "an attribute key")] = scalar(attribute.second);

    const YAML::Node pins = body["pins"];
    if (pins && pins.IsSequence()) {
        for (const YAML::Node& pin : pins) {
            int number = pinNumber(pin, part.name);
            // Grows the table to the highest pin number seen: pins 1 and 3 give four entries, with
            // entries 0 and 2 left empty.
            if (part.pinNets.size() <= static_cast<std::size_t>(number)) part.pinNets.resize(number + 1);
            auto net = netOfPin.find({part.name, number});
            if (net != netOfPin.end()) part.pinNets[number] = net->second;
        }
    }
    return part;
}

}  // namespace

std::string NetlistPart::text(const ParameterField& field) const {
    auto found = attributes.find(field.key);
    // An attribute set to empty text also falls back to the default.
    return found != attributes.end() && !found->second.empty() ? found->second : field.defaultValue;
}

NetlistFile readNetlist(const std::string& text) {
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        throw DesignError("netlist is not valid YAML: " + e.msg);
    }
    if (!root.IsMap()) throw DesignError("netlist is not a mapping");
    // Lookups go through the const operator[], which only reads the tree.
    const YAML::Node& constRoot = root;
    const YAML::Node components = constRoot["components"];
    if (!components || !components.IsMap() || components.size() == 0) throw DesignError("netlist has no components");

    NetlistFile file;
    try {
        const std::map<PinKey, std::string> netOfPin = readNets(constRoot["nets"], file);
        readAliases(constRoot["aliases"], file);
        std::set<std::string> names;
        for (const auto& component : components) {
            NetlistPart part = readPart(component.first, component.second, netOfPin);
            if (!names.insert(part.name).second) throw DesignError("two components are named " + part.name);
            file.parts.push_back(std::move(part));
        }
    } catch (const YAML::Exception& e) {
        throw DesignError("netlist: " + e.msg);
    }
    return file;
}

}  // namespace torvex::buildd
