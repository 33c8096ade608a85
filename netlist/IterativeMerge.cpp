#include "netlist/IterativeMerge.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace torvex_algo {
namespace {

// A point as a hash key that agrees with floating-point equality: -0.0 is
// stored as 0.0, and points with a NaN coordinate are never made keys.
struct Point {
    double x;
    double y;

    friend bool operator==(const Point&, const Point&) = default;
};

struct PointHash {
    std::size_t operator()(const Point& p) const {
        uint64_t h = std::bit_cast<uint64_t>(p.x) * 0x9E3779B97F4A7C15ull;
        h ^= std::bit_cast<uint64_t>(p.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

bool joinsByPoint(const NetlistPad& pad) { return !pad.fromSubsheet && !std::isnan(pad.x) && !std::isnan(pad.y); }

// For every net, the groups (a net name, a point) its pads belong to, and for
// every group, the nets in it; both as flat offset tables.
class NetGroups {
public:
    explicit NetGroups(const std::vector<IntermediateNet>& nets) {
        std::unordered_map<std::string_view, uint32_t> byName;
        std::unordered_map<Point, uint32_t, PointHash> byPoint;
        std::vector<std::pair<uint32_t, uint32_t>> memberships;  // (net, group)
        std::size_t padCount = 0;
        for (const IntermediateNet& net : nets) padCount += net.padCount();
        memberships.reserve(2 * padCount);
        byName.reserve(padCount);
        byPoint.reserve(padCount);

        for (uint32_t k = 0; k < nets.size(); ++k) {
            nets[k].forEachPad([&](const NetlistPad& pad) {
                if (!pad.netName.empty()) {
                    auto [group, added] = byName.try_emplace(pad.netName, groupCount_);
                    if (added) ++groupCount_;
                    memberships.emplace_back(k, group->second);
                }
                if (joinsByPoint(pad)) {
                    auto [group, added] = byPoint.try_emplace(Point{pad.x + 0.0, pad.y + 0.0}, groupCount_);
                    if (added) ++groupCount_;
                    memberships.emplace_back(k, group->second);
                }
            });
        }

        fill(groupsOfNet_, groupsOfNetStart_, nets.size(), memberships, false);
        fill(netsOfGroup_, netsOfGroupStart_, groupCount_, memberships, true);
    }

    std::size_t groupCount() const { return groupCount_; }

    template <class Visit>
    void forEachGroupOf(uint32_t net, Visit&& visit) const {
        for (uint32_t i = groupsOfNetStart_[net]; i < groupsOfNetStart_[net + 1]; ++i) visit(groupsOfNet_[i]);
    }

    template <class Visit>
    void forEachNetIn(uint32_t group, Visit&& visit) const {
        for (uint32_t i = netsOfGroupStart_[group]; i < netsOfGroupStart_[group + 1]; ++i) visit(netsOfGroup_[i]);
    }

private:
    // Counting sort of the memberships by net (or by group).
    static void fill(std::vector<uint32_t>& values, std::vector<uint32_t>& start, std::size_t keys,
                     const std::vector<std::pair<uint32_t, uint32_t>>& memberships, bool byGroup) {
        start.assign(keys + 1, 0);
        for (const auto& [net, group] : memberships) ++start[(byGroup ? group : net) + 1];
        for (std::size_t i = 0; i < keys; ++i) start[i + 1] += start[i];
        values.resize(memberships.size());
        std::vector<uint32_t> next(start.begin(), start.end() - 1);
        for (const auto& [net, group] : memberships) {
            if (byGroup) values[next[group]++] = net;
            else values[next[net]++] = group;
        }
    }

    uint32_t groupCount_ = 0;
    std::vector<uint32_t> groupsOfNet_;
    std::vector<uint32_t> groupsOfNetStart_;
    std::vector<uint32_t> netsOfGroup_;
    std::vector<uint32_t> netsOfGroupStart_;
};

}  // namespace

bool padsConnect(const NetlistPad& a, const NetlistPad& b) {
    if (!a.netName.empty() && a.netName == b.netName) return true;
    return !a.fromSubsheet && !b.fromSubsheet && a.x == b.x && a.y == b.y;
}

void iterativeMerge(std::vector<IntermediateNet>& nets) {
    const NetGroups groups(nets);
    std::vector<bool> reached(nets.size(), false);  // absorbed, or waiting to be
    std::vector<bool> groupVisited(groups.groupCount(), false);
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> touching;

    std::vector<IntermediateNet> merged;
    for (uint32_t first = 0; first < nets.size(); ++first) {
        if (reached[first]) continue;
        // The earliest net not yet merged starts a new net and takes in, one at
        // a time, the earliest net that touches any net it holds.
        IntermediateNet grown;
        reached[first] = true;
        touching.push(first);
        while (!touching.empty()) {
            uint32_t next = touching.top();
            touching.pop();
            grown.append(std::move(nets[next]));
            groups.forEachGroupOf(next, [&](uint32_t group) {
                if (groupVisited[group]) return;
                groupVisited[group] = true;
                groups.forEachNetIn(group, [&](uint32_t net) {
                    if (reached[net]) return;
                    reached[net] = true;
                    touching.push(net);
                });
            });
        }
        merged.push_back(std::move(grown));
    }
    nets = std::move(merged);
}

}  // namespace torvex_algo
