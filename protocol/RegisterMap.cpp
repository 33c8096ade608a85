/*
 * Builds the register names and packed values that the host writes to the board's control
 * registers.
 */
#include "protocol/RegisterMap.h"

#include <algorithm>

namespace torvex::registers {

std::string readBackAddressName(size_t slot) { return "READ_BACK_ADDRESS_" + std::to_string(slot); }

uint32_t timingControlValue(unsigned long long executionIndex) {
    if (executionIndex > kMaxExecutionIndex) return 0;
    const uint32_t e = static_cast<uint32_t>(executionIndex);
    // For e = 3 this gives (3 << 8) | 7 = 0x307.
    return (e << 8) | ((1u << e) - 1);
}

uint32_t readBackStartValue(uint32_t samplingIndex, uint8_t listId, size_t count) {
    // The clamp keeps the shift within 32 bits. With s = 4, list 2 and count 3 the result is
    // 0x01000000 | 0xF00 | 0x20 | 3 = 0x01000F23.
    const uint32_t s = std::min(samplingIndex, kMaxSamplingIndex);
    const uint32_t mask = (1u << s) - 1;
    return 0x01000000u | (mask << 8) | ((uint32_t{listId} << 4) & 0xF0u) | (static_cast<uint32_t>(count) & 0x0Fu);
}

uint32_t readBackStopValue(size_t count) { return 0xFF00u + (static_cast<uint32_t>(count) & 0x0Fu); }

}  // namespace torvex::registers
