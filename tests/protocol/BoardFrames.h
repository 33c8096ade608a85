#pragma once

#include <cstdint>
#include <vector>

#include "protocol/Register.h"

// The board's side of the read-back stream, built from the byte layouts for
// the tests (independently of the parser).
namespace torvex::test {

using Bytes = std::vector<uint8_t>;

inline Bytes singleFrame(uint32_t address, uint32_t value) {
    Bytes f = {0x01,
               static_cast<uint8_t>(value >> 24),
               static_cast<uint8_t>(address),
               static_cast<uint8_t>(address >> 8),
               0,
               static_cast<uint8_t>(value),
               static_cast<uint8_t>(value >> 8),
               static_cast<uint8_t>(value >> 16)};
    uint8_t x = 0;
    for (uint8_t b : f) x ^= b;
    f[4] = static_cast<uint8_t>(((x >> 4) ^ (x & 0x0F)) << 4);  // bit 0 clear, nibbles of the XOR equal
    return f;
}

// Values must have bit 0 clear (the board clears it).
inline Bytes multiFrame(uint8_t listId, const std::vector<uint32_t>& values, uint32_t counter = 0) {
    Bytes f = {0x05, static_cast<uint8_t>((listId << 4) + values.size()), 0xAA, 0x7E};
    for (uint32_t v : values) {
        for (int shift = 0; shift < 32; shift += 8) f.push_back(static_cast<uint8_t>(v >> shift));
    }
    for (int shift = 0; shift < 32; shift += 8) f.push_back(static_cast<uint8_t>(counter >> shift));
    f.insert(f.end(), 3, 0);
    uint8_t x = 0;
    for (uint8_t b : f) x ^= b;
    f.push_back(x);
    return f;
}

inline void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace torvex::test
