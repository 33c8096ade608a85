#pragma once

#include <bit>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "netlist/IntermediateNetlist.h"

namespace torvex::test {

// Calls visit(tag, pads) for the five lists of a net: H, C, G, L, W.
template <class Visit>
void forEachList(const torvex_algo::IntermediateNet& net, Visit&& visit) {
    visit('H', net.hierarchicalPins);
    visit('C', net.componentPins);
    visit('G', net.groundPins);
    visit('L', net.labelPins);
    visit('W', net.wirePins);
}

// "H[S1.in.0] C[R1.1 S1.0]": the pad ids of the non-empty lists, in order.
inline std::string padIds(const torvex_algo::IntermediateNet& net) {
    std::ostringstream text;
    forEachList(net, [&](char tag, const std::vector<torvex_algo::NetlistPad>& pads) {
        if (pads.empty()) return;
        if (text.tellp() > 0) text << ' ';
        text << tag << '[';
        for (std::size_t i = 0; i < pads.size(); ++i) text << (i ? " " : "") << pads[i].getNetlistId();
        text << ']';
    });
    return text.str();
}

inline std::map<std::string, std::string> padIds(const std::map<std::string, torvex_algo::IntermediateNet>& nets) {
    std::map<std::string, std::string> ids;
    for (const auto& [name, net] : nets) ids[name] = padIds(net);
    return ids;
}

// Every field of every pad, coordinates as bit patterns (so NaN and -0.0
// compare exactly): two results are the same exactly when these are equal.
inline std::string fullText(const std::vector<torvex_algo::IntermediateNet>& nets) {
    std::ostringstream text;
    for (const torvex_algo::IntermediateNet& net : nets) {
        text << "net\n";
        forEachList(net, [&](char tag, const std::vector<torvex_algo::NetlistPad>& pads) {
            for (const auto& pad : pads) {
                text << ' ' << tag << ' ' << pad.itemId << " '" << pad.netName << "' " << pad.index << ' '
                     << pad.pinType << ' ' << std::bit_cast<uint64_t>(pad.x) << ' ' << std::bit_cast<uint64_t>(pad.y)
                     << ' ' << pad.fromSubsheet << '\n';
            }
        });
    }
    return text.str();
}

}  // namespace torvex::test
