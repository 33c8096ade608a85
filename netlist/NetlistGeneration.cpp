#include "netlist/NetlistGeneration.h"

#include "netlist/ConnectivityCheck.h"
#include "netlist/HierarchicalNetlistBuilder.h"
#include "netlist/NetlistConversion.h"

namespace torvex_algo {

torvex::Netlist generateNetlist(const torvex::ProjectSpec& spec, const torvex::CircuitItemFactory& factory,
                                const torvex::SourceReader& readSource) {
    // A circuit left out would only show as the unconnected pins and missing
    // ground it causes: report the files themselves instead.
    if (!spec.unreadableCircuits.empty()) {
        std::vector<CircuitMessage> unreadable;
        for (const std::string& text : spec.unreadableCircuits) unreadable.push_back({CircuitMessage::Error, text});
        requireCorrectCircuit(unreadable);
    }
    auto main = spec.circuits.find(spec.mainCircuitName);
    const torvex::Circuit none;
    SolvedSheets solvedSheets;
    IntermediateNetlist result = HierarchicalNetlistBuilder(factory)._getHierarchicalNetlist(
        main != spec.circuits.end() ? main->second : none, spec.circuits, spec, solvedSheets);
    requireCorrectCircuit(checkConnectivity(result));
    return convertToNetlist(result, readSource);
}

}  // namespace torvex_algo
