/*
 * Packs a register and a command into the 8-byte host message.
 */
#include "protocol/RegisterMessage.h"

namespace torvex {

RegisterMessage encodeRegisterMessage(const Register& reg, RegisterCommand command) {
    const uint32_t v = reg.value;
    const uint32_t a = reg.address;
    const auto cmd = static_cast<uint8_t>(command);
    RegisterMessage m{};
    m[0] = 0x00;
    m[1] = static_cast<uint8_t>(v >> 24);
    m[2] = static_cast<uint8_t>(a);
    m[3] = static_cast<uint8_t>(a >> 8);
    m[5] = static_cast<uint8_t>(v);
    m[6] = static_cast<uint8_t>(v >> 8);
    m[7] = static_cast<uint8_t>(v >> 16);
    // Byte 0 is zero and adds nothing. cmd stands for the low nibble of byte 4, so putting
    // nibbleParity(x) in its high nibble makes the XOR of all sixteen nibbles zero.
    const uint8_t x = m[1] ^ m[2] ^ m[3] ^ m[5] ^ m[6] ^ m[7] ^ cmd;
    m[4] = static_cast<uint8_t>(nibbleParity(x) << 4 | cmd);
    return m;
}

}  // namespace torvex
