#include "sim/WireFormat.h"

namespace torvex::sim::wire {

namespace {

uint8_t xorOf(std::span<const uint8_t> bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) x ^= b;
    return x;
}

bool nibblesEqual(uint8_t x) { return (x >> 4) == (x & 0x0F); }

void putLittleEndian(uint8_t* at, uint32_t word) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(word >> (8 * i));
}

}  // namespace

std::optional<HostMessage> decodeHostMessage(std::span<const uint8_t, kMessageSize> w) {
    if (w[0] != 0x00) return std::nullopt;
    uint8_t command = w[4] & 0x0F;
    if (command != static_cast<uint8_t>(Command::Read) && command != static_cast<uint8_t>(Command::Write))
        return std::nullopt;
    if (!nibblesEqual(xorOf(w))) return std::nullopt;
    uint32_t value = uint32_t{w[1]} << 24 | uint32_t{w[7]} << 16 | uint32_t{w[6]} << 8 | w[5];
    auto address = static_cast<uint16_t>(w[2] | w[3] << 8);
    return HostMessage{static_cast<Command>(command), address, value};
}

std::array<uint8_t, kReadBackSize> readBackFrame(uint16_t address, uint32_t value) {
    std::array<uint8_t, kReadBackSize> f{0x01,
                                         static_cast<uint8_t>(value >> 24),
                                         static_cast<uint8_t>(address),
                                         static_cast<uint8_t>(address >> 8),
                                         0,
                                         static_cast<uint8_t>(value),
                                         static_cast<uint8_t>(value >> 8),
                                         static_cast<uint8_t>(value >> 16)};
    // With check byte c the total XOR is x ^ c. c = x makes it 0; when x is
    // odd that would set bit 0, so flip both nibbles' low bits instead: the
    // total becomes 0x11, still equal nibbles.
    uint8_t x = xorOf(f);
    f[4] = (x & 1) ? static_cast<uint8_t>(x ^ 0x11) : x;
    return f;
}

void buildStreamFrame(std::vector<uint8_t>& out, uint8_t listId, std::span<const uint32_t> values,
                      uint32_t counter) {
    out.assign(streamFrameSize(values.size()), 0);
    out[0] = 0x05;
    out[1] = static_cast<uint8_t>((listId << 4) + values.size());
    out[2] = 0xAA;
    out[3] = 0x7E;
    uint8_t* at = out.data() + 4;
    for (uint32_t v : values) {
        putLittleEndian(at, v & ~uint32_t{1});
        at += 4;
    }
    putLittleEndian(at, counter);  // then three zero bytes, already there
    out.back() = xorOf(std::span(out).first(out.size() - 1));
}

}  // namespace torvex::sim::wire
