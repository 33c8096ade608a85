#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The board's control registers: their names in a design's interface (the
// host learns their addresses from the loaded design only) and the values the
// host writes to them.
namespace torvex::registers {

inline constexpr const char* kGlobalControl = "GLB_CTRL";
inline constexpr const char* kTimingControl = "TIMING_CTRL";
inline constexpr const char* kReadBackConfig = "READ_BACK_CFG";
// The board's clock in 10 ns ticks, counting modulo 2^32.
inline constexpr const char* kBoardTime = "TIME_LO";
inline constexpr double kBoardTimeTick = 1e-8;

// GLB_CTRL values.
inline constexpr uint32_t kHalt = 0;
inline constexpr uint32_t kRun = 1;
inline constexpr uint32_t kReset = 3;

// The board holds this many read-back addresses, READ_BACK_ADDRESS_0 ... _14.
inline constexpr size_t kReadBackSlots = 15;
// Read-list ids run 0..14; 15 stands for "no list".
inline constexpr uint8_t kReadListIds = 15;
inline constexpr uint8_t kNoReadList = 15;
inline constexpr uint32_t kMaxSamplingIndex = 15;
inline constexpr unsigned long long kMaxExecutionIndex = 7;

// "READ_BACK_ADDRESS_" and the slot in decimal.
std::string readBackAddressName(size_t slot);

// (e << 8) | ((1 << e) - 1) for execution index e up to 7; 0 above.
uint32_t timingControlValue(unsigned long long executionIndex);

// Streaming on: bit 24, the sampling mask (1 << s) - 1 in bits 22..8, the
// list id in bits 7..4, the number of addresses in bits 3..0.
uint32_t readBackStartValue(uint32_t samplingIndex, uint8_t listId, size_t count);

// Streaming off: 0xFF00 + number of addresses.
uint32_t readBackStopValue(size_t count);

}  // namespace torvex::registers
