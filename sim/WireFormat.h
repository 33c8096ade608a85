#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The board's side of the wire: what it accepts from the host and what it
// sends back. Written from the byte layouts alone, on purpose apart from the
// host's encoder and parser, so that one side checks the other.
namespace torvex::sim::wire {

constexpr size_t kMessageSize = 8;
constexpr size_t kReadBackSize = 8;

enum class Command : uint8_t { Read = 1, Write = 3 };

struct HostMessage {
    Command command;
    uint16_t address;
    uint32_t value;
};

// Host register message: 00, value[31:24], address[7:0], address[15:8],
// check nibble << 4 | command, value[7:0], value[15:8], value[23:16]; the
// sixteen nibbles XOR to zero. Nothing when the window is not such a message.
std::optional<HostMessage> decodeHostMessage(std::span<const uint8_t, kMessageSize> window);

// Answer to a read request: the host message's layout with 01 in front and a
// check byte with bit 0 clear that makes the XOR of the eight bytes have equal
// nibbles.
std::array<uint8_t, kReadBackSize> readBackFrame(uint16_t address, uint32_t value);

// Multi-register frame: 05, id << 4 | n, AA, 7E, the n values little-endian
// with bit 0 cleared, the frame counter little-endian and three zero bytes,
// then the XOR of everything before. Replaces the contents of `out`.
void buildStreamFrame(std::vector<uint8_t>& out, uint8_t listId, std::span<const uint32_t> values,
                      uint32_t counter);

inline size_t streamFrameSize(size_t values) { return 4 * values + 12; }

}  // namespace torvex::sim::wire
