#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalog/CircuitItemFactory.h"
#include "netlist/IntermediateNetlist.h"
#include "netlist/IterativeMerge.h"
#include "project/Circuit.h"
#include "project/ProjectSpec.h"

namespace torvex_algo {

// The circuits of a project by name.
using Circuits = std::map<std::string, torvex::Circuit>;

// Merges connected nets in place (iterativeMerge, or a stand-in in tests).
using NetMerge = std::function<void(std::vector<IntermediateNet>&)>;

// Turns a circuit and, through its hierarchical sheets, the circuits it
// places into named nets of pads and the list of netlist components.
//
// Pads connect by position (pads that touch, wire ends) and by name (ground,
// net labels, sheet pins and the hierarchical pins of the placed circuit).
// Every sub-circuit is solved once and instantiated under the name of each
// sheet item that places it, "S1.C1"; its pads connect by name only.
class HierarchicalNetlistBuilder {
public:
    // `factory` lays out wires, sheets and blocks; not owned.
    explicit HierarchicalNetlistBuilder(const torvex::CircuitItemFactory& factory, NetMerge merge = iterativeMerge);

    static constexpr std::size_t kMaxSheetDepth = 32;
    static constexpr std::size_t kMaxExpandedComponents = 100'000;

    // Solves `circuit`, every item laid out by the item factory as it is read
    // (the circuits are not changed); `solvedSheets` gains the circuits
    // solved on the way.
    //
    // Throws std::runtime_error when a circuit places itself, directly or
    // through other sheets ("Circular sheet reference: main -> filt -> main"),
    // when two components of one circuit's netlist have the same name, when
    // two separate nets end up with the same name, when sheets nest deeper
    // than kMaxSheetDepth ("Sheets nest deeper than 32 levels below main"),
    // or when placing them expands a circuit to more than
    // kMaxExpandedComponents components or nets ("The hierarchy of main
    // expands to more than 100000 components or nets").
    IntermediateNetlist _getHierarchicalNetlist(const torvex::Circuit& circuit, const Circuits& circuits,
                                                const torvex::ProjectSpec& projectSpec,
                                                SolvedSheets& solvedSheets) const;

private:
    struct Solving;
    // A sheet item of the circuit being solved and its key.
    using PlacedSheet = std::pair<const std::string*, const torvex::CircuitItem*>;
    IntermediateNetlist solve(const torvex::Circuit& circuit, Solving& solving) const;
    void solveSheets(const std::vector<PlacedSheet>& sheets, Solving& solving) const;

    const torvex::CircuitItemFactory& factory_;
    NetMerge merge_;
};

}  // namespace torvex_algo
