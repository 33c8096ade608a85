#pragma once

#include <vector>

#include "netlist/IntermediateNetlist.h"

namespace torvex::test {

// The merge as first described, kept as the reference that iterativeMerge
// must match exactly: scan the pairs (i, j), i < j, in list order; comparing
// each pad p of net i with each pad q of net j, the first connecting pair
// appends net j to net i, removes net j and restarts the scan.
inline bool connectsAsDescribed(const torvex_algo::NetlistPad& p, const torvex_algo::NetlistPad& q) {
    bool sameName = !p.netName.empty() && p.netName == q.netName;
    if (p.fromSubsheet) return sameName;
    return (!q.fromSubsheet && p.x == q.x && p.y == q.y) || sameName;
}

inline bool netsConnect(const torvex_algo::IntermediateNet& a, const torvex_algo::IntermediateNet& b) {
    for (const auto* p : {&a.hierarchicalPins, &a.componentPins, &a.labelPins, &a.groundPins, &a.wirePins})
        for (const auto& pad : *p)
            for (const auto* q : {&b.hierarchicalPins, &b.componentPins, &b.labelPins, &b.groundPins, &b.wirePins})
                for (const auto& other : *q)
                    if (connectsAsDescribed(pad, other)) return true;
    return false;
}

inline void pairwiseMerge(std::vector<torvex_algo::IntermediateNet>& nets) {
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < nets.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < nets.size(); ++j) {
                if (!netsConnect(nets[i], nets[j])) continue;
                nets[i].append(std::move(nets[j]));
                nets.erase(nets.begin() + static_cast<std::ptrdiff_t>(j));
                merged = true;
                break;
            }
        }
    }
}

}  // namespace torvex::test
