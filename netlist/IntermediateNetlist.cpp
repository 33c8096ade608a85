/*
 * Implements the helpers declared with the netlist types: a pad's netlist id, a net's pad count,
 * the list-by-list append that net merging relies on, and the DEBUG dump of a set of nets.
 */
#include "netlist/IntermediateNetlist.h"

#include <iterator>
#include <utility>

#include "log/Logger.h"

namespace torvex_algo {
namespace {

void moveAppend(std::vector<NetlistPad>& to, std::vector<NetlistPad>& from) {
    // An empty target takes over the source's buffer whole instead of moving pads one at a time;
    // in both branches `from` is only moved from, so its pads must not be read afterwards.
    if (to.empty()) {
        to = std::move(from);
        return;
    }
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

void printPads(const char* prefix, const std::vector<NetlistPad>& pads) {
    using torvex::log;
    for (const NetlistPad& pad : pads) {
        log << torvex::LogLevel::DEBUG << prefix << pad.itemId << ' ' << pad.netName << ' ' << pad.index << ' '
            << pad.x << ' ' << pad.y << std::endl;
    }
}

}  // namespace

std::string NetlistPad::getNetlistId() const { return itemId + "." + std::to_string(index); }

std::size_t IntermediateNet::padCount() const {
    return hierarchicalPins.size() + componentPins.size() + groundPins.size() + labelPins.size() + wirePins.size();
}

// Keeping the five lists apart and in order puts each of this net's pads before those of `other`
// in the same list, which is the order iterativeMerge's result is defined by.
void IntermediateNet::append(IntermediateNet&& other) {
    moveAppend(hierarchicalPins, other.hierarchicalPins);
    moveAppend(componentPins, other.componentPins);
    moveAppend(groundPins, other.groundPins);
    moveAppend(labelPins, other.labelPins);
    moveAppend(wirePins, other.wirePins);
}

void printIntermediateNetlists(const std::vector<IntermediateNet>& nets) {
    using torvex::log;
    if (!log.enabled(torvex::LogLevel::DEBUG)) return;
    const std::string rule(67, '-');
    for (const IntermediateNet& net : nets) {
        log << torvex::LogLevel::DEBUG << "Netlist" << rule << std::endl;
        printPads("Label pin: ", net.labelPins);
        printPads("Hierarchical pin: ", net.hierarchicalPins);
        printPads("Component pin: ", net.componentPins);
        printPads("Ground pin: ", net.groundPins);
        printPads("Wire pin: ", net.wirePins);
    }
    log << torvex::LogLevel::DEBUG << rule << std::endl;
    // Four blank DEBUG lines set one dump apart from the next, since solve prints the nets both
    // before and after merging.
    for (int i = 0; i < 4; ++i) log << torvex::LogLevel::DEBUG << "" << std::endl;
}

}  // namespace torvex_algo
