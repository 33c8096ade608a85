#include "netlist/HierarchicalNetlistBuilder.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "log/Logger.h"

namespace torvex_algo {

using torvex::Circuit;
using torvex::CircuitItem;
using torvex::LogLevel;
using torvex::log;

namespace {

enum class ItemKind { Wire, Ground, Label, HierarchicalPin, HierarchicalSheet, Component };

ItemKind kindOf(const CircuitItem& item) {
    const std::string& type = item.spec.typeName;
    if (type == "Wire") return ItemKind::Wire;
    if (type == "Ground") return ItemKind::Ground;
    if (type == "Label") return ItemKind::Label;
    if (type == "HierarchicalPin") return ItemKind::HierarchicalPin;
    if (type == "HierarchicalSheet") return ItemKind::HierarchicalSheet;
    return ItemKind::Component;
}

const std::string& attributeOf(const CircuitItem& item, const std::string& key) {
    static const std::string kAbsent;
    auto attribute = item.attributes.find(key);
    return attribute == item.attributes.end() ? kAbsent : attribute->second;
}

const std::string& sheetNameOf(const CircuitItem& item) { return attributeOf(item, "HierarchicalSheet"); }

[[noreturn]] void fail(const std::string& message) {
    log << LogLevel::ERROR << message << std::endl;
    throw std::runtime_error(message);
}

// One net per pad, except that both ends of a wire share one net; the nets
// are appended to `nets` in pad order.
void addNetsOfItem(const std::string& key, ItemKind kind, const CircuitItem& item, std::vector<IntermediateNet>& nets) {
    const std::string& netName = attributeOf(item, kind == ItemKind::HierarchicalPin ? "Name" : "Net");
    IntermediateNet wire;
    const auto& pads = item.spec.pads;
    for (std::size_t i = 0; i < pads.size(); ++i) {
        const std::complex<double> at = item.padPosition(pads[i]);
        NetlistPad pad{key, netName, static_cast<int32_t>(i), pads[i].pinType, at.real(), at.imag(), false};
        if (kind == ItemKind::Wire) {
            wire.wirePins.push_back(std::move(pad));
            continue;
        }
        IntermediateNet& net = nets.emplace_back();
        switch (kind) {
            case ItemKind::Ground:
                pad.netName = "GND";
                net.groundPins.push_back(std::move(pad));
                break;
            case ItemKind::Label: net.labelPins.push_back(std::move(pad)); break;
            case ItemKind::HierarchicalPin: net.hierarchicalPins.push_back(std::move(pad)); break;
            case ItemKind::HierarchicalSheet:
                pad.netName = key + "." + pads[i].name;
                net.componentPins.push_back(std::move(pad));
                break;
            default: net.componentPins.push_back(std::move(pad)); break;
        }
    }
    if (kind == ItemKind::Wire) nets.push_back(std::move(wire));
}

// A net of a solved sub-circuit as it appears under the sheet item `sheet`:
// every pad renamed into the sheet's name space and connecting by name only.
// Ground and wire names stay as they are (ground is one node everywhere);
// an empty name stays empty, so it still joins nothing.
IntermediateNet instantiate(IntermediateNet net, const std::string& sheet) {
    const std::string prefix = sheet + ".";
    auto rename = [&](std::vector<NetlistPad>& pads, bool prefixNames, bool prefixEmpty) {
        for (NetlistPad& pad : pads) {
            pad.itemId.insert(0, prefix);
            if (prefixNames && (prefixEmpty || !pad.netName.empty())) pad.netName.insert(0, prefix);
            pad.fromSubsheet = true;
        }
    };
    rename(net.hierarchicalPins, true, true);  // an unnamed pin still meets its unnamed sheet pad
    rename(net.componentPins, true, false);
    rename(net.labelPins, true, false);
    rename(net.groundPins, false, false);
    rename(net.wirePins, false, false);
    return net;
}

// The first rule that applies: "GND", the first hierarchical pin, the first
// named label, "_$$UNNAMED_" with the first component or wire pad, or with a
// running number.
std::string nameOf(const IntermediateNet& net, int& unnamedCount) {
    if (!net.groundPins.empty()) return "GND";
    if (!net.hierarchicalPins.empty()) return net.hierarchicalPins.front().getNetlistId();
    auto label = std::find_if(net.labelPins.begin(), net.labelPins.end(),
                              [](const NetlistPad& pad) { return !pad.netName.empty(); });
    if (label != net.labelPins.end()) return label->netName;
    if (!net.componentPins.empty()) return "_$$UNNAMED_" + net.componentPins.front().getNetlistId();
    if (!net.wirePins.empty()) return "_$$UNNAMED_" + net.wirePins.front().getNetlistId();
    if (!net.labelPins.empty()) return "_$$UNNAMED_" + net.labelPins.front().getNetlistId();
    return "_$$UNNAMED_" + std::to_string(unnamedCount++);
}

// A laid-out item as the netlist lists it, under its key.
NetlistItem netlistItemOf(const std::string& key, const CircuitItem& item) {
    NetlistItem component{key, item.spec.typeName, {}, {item.attributes.begin(), item.attributes.end()}, item.error};
    component.attributes.erase("Name");  // an unnamed item goes by its key, and so does a named one
    component.pinTypes.reserve(item.spec.pads.size());
    for (const torvex::DesignItemPad& pad : item.spec.pads) component.pinTypes.push_back(pad.pinType);
    return component;
}

void requireUniqueComponentNames(const std::vector<NetlistItem>& items, const std::string& circuit) {
    std::unordered_set<std::string_view> names;
    names.reserve(items.size());
    for (const NetlistItem& item : items) {
        const std::string& name = item.name;
        if (!names.insert(name).second)
            fail("Component name \"" + name + "\" is used twice in circuit \"" + circuit + "\"");
    }
}

}  // namespace

// The state of one build: what it reads, what it has solved and the chain of
// circuits being solved, to catch a circuit that places itself.
struct HierarchicalNetlistBuilder::Solving {
    const Circuits& circuits;
    const torvex::ProjectSpec& projectSpec;
    SolvedSheets& solvedSheets;
    std::vector<std::string> chain;
};

HierarchicalNetlistBuilder::HierarchicalNetlistBuilder(const torvex::CircuitItemFactory& factory, NetMerge merge)
    : factory_(factory), merge_(std::move(merge)) {
    if (!merge_) throw std::invalid_argument("HierarchicalNetlistBuilder needs a merge function");
}

IntermediateNetlist HierarchicalNetlistBuilder::_getHierarchicalNetlist(const Circuit& circuit, const Circuits& circuits,
                                                                        const torvex::ProjectSpec& projectSpec,
                                                                        SolvedSheets& solvedSheets) const {
    Solving solving{circuits, projectSpec, solvedSheets, {circuit.path.getName()}};
    return solve(circuit, solving);
}

void HierarchicalNetlistBuilder::solveSheets(const std::vector<PlacedSheet>& sheets, Solving& solving) const {
    for (const auto& [key, item] : sheets) {
        const std::string& sheetName = sheetNameOf(*item);
        if (solving.solvedSheets.contains(sheetName)) continue;

        auto& chain = solving.chain;
        if (std::find(chain.begin(), chain.end(), sheetName) != chain.end()) {
            std::string cycle;
            for (auto it = std::find(chain.begin(), chain.end(), sheetName); it != chain.end(); ++it)
                cycle += *it + " -> ";
            fail("Circular sheet reference: " + cycle + sheetName);
        }
        if (chain.size() >= HierarchicalNetlistBuilder::kMaxSheetDepth)
            fail("Sheets nest deeper than " + std::to_string(HierarchicalNetlistBuilder::kMaxSheetDepth) +
                 " levels below " + chain.front());
        log << LogLevel::DEBUG << "Solving hierarchical sheet" << *key << std::endl;
        auto found = solving.circuits.find(sheetName);
        const Circuit missing;  // a sheet naming no circuit places an empty one
        chain.push_back(sheetName);
        IntermediateNetlist solved = solve(found != solving.circuits.end() ? found->second : missing, solving);
        chain.pop_back();
        solving.solvedSheets.emplace(sheetName, std::move(solved));
    }
}

IntermediateNetlist HierarchicalNetlistBuilder::solve(const Circuit& circuit, Solving& solving) const {
    const std::string circuitName = circuit.path.getName();
    log << LogLevel::DEBUG << "Circuit: " << circuitName << std::endl;

    IntermediateNetlist result;
    std::vector<IntermediateNet> nets;
    std::vector<PlacedSheet> sheets;
    const bool debug = log.enabled(LogLevel::DEBUG);
    CircuitItem laidOut;  // assigned item after item, so that it keeps its buffers
    for (const auto& [key, item] : circuit.items) {
        if (debug) {
            log << LogLevel::DEBUG << "Item: " << key << std::endl;
            log << LogLevel::DEBUG << "    type: " << item.spec.typeName << std::endl;
        }
        const CircuitItem* placed = &item;
        if (factory_.updatesItemSpec(item)) {
            laidOut = item;
            factory_.updateItemSpec(laidOut, solving.projectSpec.sheets);
            placed = &laidOut;
        }
        const ItemKind kind = kindOf(*placed);
        if (kind == ItemKind::Component) result.items.push_back(netlistItemOf(key, *placed));
        if (kind == ItemKind::HierarchicalSheet) sheets.push_back({&key, &item});
        addNetsOfItem(key, kind, *placed, nets);
    }
    solveSheets(sheets, solving);

    for (const auto& [key, item] : sheets) {
        const std::string& sheetName = sheetNameOf(*item);
        const IntermediateNetlist& sub = solving.solvedSheets.at(sheetName);
        if (!solving.circuits.contains(sheetName)) result.missingSheets.push_back({*key, sheetName});
        for (const MissingSheet& inner : sub.missingSheets)
            result.missingSheets.push_back({*key + "." + inner.itemId, inner.sheetName});
        // Each placement copies the whole sub-circuit: sheets placing sheets
        // twice over multiply it with every level.
        if (sub.items.size() > kMaxExpandedComponents - result.items.size() ||
            sub.nets.size() > kMaxExpandedComponents - nets.size())
            fail("The hierarchy of " + circuitName + " expands to more than " +
                 std::to_string(kMaxExpandedComponents) + " components or nets");
        for (const auto& [name, net] : sub.nets) nets.push_back(instantiate(net, *key));
        for (const NetlistItem& subItem : sub.items) result.items.emplace_back(subItem).name.insert(0, *key + ".");
    }
    requireUniqueComponentNames(result.items, circuitName);

    printIntermediateNetlists(nets);
    merge_(nets);
    printIntermediateNetlists(nets);

    int unnamedCount = 0;
    for (IntermediateNet& net : nets) {
        std::string name = nameOf(net, unnamedCount);
        if (!result.nets.try_emplace(name, std::move(net)).second)
            fail("Two separate nets are both named \"" + name + "\" in circuit \"" + circuitName + "\"");
    }
    return result;
}

}  // namespace torvex_algo
