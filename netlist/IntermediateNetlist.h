#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace torvex_algo {

// One pin of one placed item, in sheet coordinates.
struct NetlistPad {
    std::string itemId;   // the item's key, prefixed "S." for every sheet S it was instantiated through
    std::string netName;  // the name the pin brings to its net; empty for ordinary component pins
    int32_t index = 0;    // the pad's position in the item's pads
    int32_t pinType = 0;
    double x = 0;
    double y = 0;
    bool fromSubsheet = false;  // came out of an instantiated sub-circuit: connects by name only

    // "R1.0": the item id, a point and the pin number.
    std::string getNetlistId() const;

    friend bool operator==(const NetlistPad&, const NetlistPad&) = default;
};

// Pads that are one node, sorted by the kind of item they belong to.
struct IntermediateNet {
    std::vector<NetlistPad> hierarchicalPins;
    std::vector<NetlistPad> componentPins;  // components, blocks and the pins of hierarchical sheets
    std::vector<NetlistPad> groundPins;
    std::vector<NetlistPad> labelPins;
    std::vector<NetlistPad> wirePins;

    std::size_t padCount() const;

    // Calls visit(pad) for every pad, list by list in the order above.
    template <class Visit>
    void forEachPad(Visit&& visit) const {
        for (const auto* list : {&hierarchicalPins, &componentPins, &groundPins, &labelPins, &wirePins})
            for (const NetlistPad& pad : *list) visit(pad);
    }

    // Appends every list of `other` to the matching list of this net.
    void append(IntermediateNet&& other);

    friend bool operator==(const IntermediateNet&, const IntermediateNet&) = default;
};

// A sheet item whose circuit the project does not have.
struct MissingSheet {
    std::string itemId;     // prefixed like the pads of its instance
    std::string sheetName;  // the circuit it names

    friend bool operator==(const MissingSheet&, const MissingSheet&) = default;
};

// A placed item that becomes a netlist component: what the netlist and the
// check need of it, without the symbol and field lists of its type.
struct NetlistItem {
    std::string name;      // the item's key, prefixed "S." for every sheet S it was placed through
    std::string typeName;
    std::vector<int32_t> pinTypes;  // of its pads once laid out, in pad order
    std::map<std::string, std::string> attributes;  // the item's, except "Name"
    std::string error;  // why its block source could not be read; empty when fine

    friend bool operator==(const NetlistItem&, const NetlistItem&) = default;
};

// What one circuit solves to: its named nets and the items that become
// netlist components (sub-circuit items included, their names prefixed).
struct IntermediateNetlist {
    std::map<std::string, IntermediateNet> nets;  // ordered, so every walk is reproducible
    std::vector<NetlistItem> items;
    std::vector<MissingSheet> missingSheets;
};

// Solved sub-circuits by circuit name, shared by every level of one build so
// that each is solved once.
using SolvedSheets = std::map<std::string, IntermediateNetlist>;

// One finding of the connectivity check.
struct CircuitMessage {
    static constexpr int32_t Error = 0;
    static constexpr int32_t Correct = 3;

    int32_t level = Error;
    std::string text;

    friend bool operator==(const CircuitMessage&, const CircuitMessage&) = default;
};

// Dumps the nets at DEBUG level, one line per pad.
void printIntermediateNetlists(const std::vector<IntermediateNet>& nets);

}  // namespace torvex_algo
