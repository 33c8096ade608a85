#pragma once

#include <cstdint>
#include <vector>

#include "sim/WireFormat.h"

// The board's side of the read-back stream, made by the virtual board's own
// frame builder (written apart from the host parser), for feeding the parser.
namespace torvex::test {

using Bytes = std::vector<uint8_t>;

inline Bytes singleFrame(uint32_t address, uint32_t value) {
    const auto frame = sim::wire::readBackFrame(static_cast<uint16_t>(address), value);
    return {frame.begin(), frame.end()};
}

// The board clears bit 0 of every value.
inline Bytes multiFrame(uint8_t listId, const std::vector<uint32_t>& values, uint32_t counter = 0) {
    Bytes frame;
    sim::wire::buildStreamFrame(frame, listId, values, counter);
    return frame;
}

inline void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace torvex::test
