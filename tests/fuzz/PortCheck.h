#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "ports/Port.h"
#include "ports/SourceText.h"

namespace torvex::fuzz {

// A port a block can be drawn with: a plain identifier, a known direction
// and a width between 1 and 2^32 bits.
inline void checkPort(const Port& port) {
    check(!port.name.empty() && std::all_of(port.name.begin(), port.name.end(), isWordChar),
          "a port name that is not an identifier: " + port.name);
    check(port.direction == "input" || port.direction == "output" || port.direction == "inout",
          "a port without a direction: " + port.name);
    check(port.width >= 1 && port.width <= (int64_t{1} << 32), "a port width out of range: " + port.name);
}

// `all` is the ports of the per-direction lists, interleaved in declaration order.
inline void checkSplit(const std::vector<Port>& all, const std::vector<std::vector<Port>>& byDirection) {
    std::vector<size_t> next(byDirection.size(), 0);
    for (const Port& port : all) {
        checkPort(port);
        bool found = false;
        for (size_t d = 0; d < byDirection.size() && !found; ++d) {
            const std::vector<Port>& list = byDirection[d];
            if (next[d] < list.size() && list[next[d]] == port) {
                ++next[d];
                found = true;
            }
        }
        check(found, "a port missing from its direction's list: " + port.name);
    }
    for (size_t d = 0; d < byDirection.size(); ++d) {
        check(next[d] == byDirection[d].size(), "a direction's list holds a port the port list lacks");
        for (const Port& port : byDirection[d]) check(port.direction == byDirection[d].front().direction, "a port in another direction's list");
    }
}

}  // namespace torvex::fuzz
