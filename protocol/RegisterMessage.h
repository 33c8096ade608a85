#pragma once

#include <array>
#include <cstdint>

#include "protocol/Register.h"

namespace torvex {

// The host's 8-byte register message:
//   0: 0x00   1: value 31..24   2: address 7..0   3: address 15..8
//   4: check nibble << 4 | command   5: value 7..0   6: value 15..8   7: value 23..16
// The check nibble makes the XOR of all sixteen nibbles of the message zero.
using RegisterMessage = std::array<uint8_t, 8>;

enum class RegisterCommand : uint8_t { Read = 1, Write = 3 };

RegisterMessage encodeRegisterMessage(const Register& reg, RegisterCommand command);

// XOR of the high and low nibble of a byte: 0 exactly when the XOR of all
// nibbles that went into the byte is 0.
constexpr uint8_t nibbleParity(uint8_t xorOfBytes) { return (xorOfBytes ^ (xorOfBytes >> 4)) & 0x0F; }

}  // namespace torvex
