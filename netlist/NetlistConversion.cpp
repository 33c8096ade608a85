/*
 * Builds the output netlist from a checked intermediate result in three passes. It first creates
 * the nets with their component pins, then collects aliases from the names on label, hierarchical
 * and component pads. Last, it adds one component per item, with pins numbered by position.
 * Aliases are gathered only after every net exists, so that any alias which is itself a net name
 * can be dropped. "Block" and "CBlock" components also get their source file's text from
 * `readSource`.
 */
#include "netlist/NetlistConversion.h"

namespace torvex_algo {
namespace {

void addAliases(const std::string& netName, const IntermediateNet& net, torvex::Netlist& netlist) {
    auto add = [&](const std::vector<NetlistPad>& pads) {
        for (const NetlistPad& pad : pads) {
            const std::string& alias = pad.netName;
            // A pad's name becomes an alias only if it is non-empty, does not end in '.', and
            // differs from the net's own name.
            if (alias.empty() || alias.back() == '.' || alias == netName) continue;
            netlist.aliases.emplace(alias, netName);
        }
    };
    add(net.labelPins);
    add(net.hierarchicalPins);
    add(net.componentPins);  // the pads of sheets carry their pin's name
}

}  // namespace

torvex::Netlist convertToNetlist(const IntermediateNetlist& result, const torvex::SourceReader& readSource) {
    torvex::Netlist netlist;
    for (const auto& [name, net] : result.nets) {
        // Both maps are in name order: every net goes at the end.
        std::vector<torvex::NetlistComponentPin>& pins =
            netlist.nets.emplace_hint(netlist.nets.end(), name, std::vector<torvex::NetlistComponentPin>())->second;
        pins.reserve(net.componentPins.size());
        // Only component pads become pins; the other pad lists feed aliases alone.
        for (const NetlistPad& pad : net.componentPins) pins.push_back({pad.index, pad.pinType, pad.itemId});
    }
    for (const auto& [name, net] : result.nets) addAliases(name, net, netlist);
    // This runs after all nets are in place, because an alias may match a net whose name sorts
    // later in the loop above.
    std::erase_if(netlist.aliases, [&](const auto& alias) { return netlist.nets.contains(alias.first); });

    netlist.components.reserve(result.items.size());
    for (const NetlistItem& item : result.items) {
        torvex::NetlistComponent& component = netlist.components.emplace_back();
        component.type = item.typeName;
        component.name = item.name;
        component.attributes = item.attributes;
        if (component.type == "Block" || component.type == "CBlock") {
            auto file = item.attributes.find("FileName");
            // With no "FileName" attribute, `readSource` is called with an empty string.
            component.attributes["Content"] = readSource(file == item.attributes.end() ? "" : file->second);
        }
        // Pin numbers follow position in `pinTypes`: three types give pins 0, 1 and 2, each owned
        // by the component's name.
        component.pins.reserve(item.pinTypes.size());
        for (std::size_t i = 0; i < item.pinTypes.size(); ++i)
            component.pins.push_back({static_cast<int32_t>(i), item.pinTypes[i], component.name});
    }
    return netlist;
}

}  // namespace torvex_algo
