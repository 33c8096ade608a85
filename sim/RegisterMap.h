#pragma once

#include <cstddef>
#include <cstdint>

// The virtual board's fixed memory map. Builds for it place user signals from
// 0x0100 up.
namespace torvex::sim::reg {

constexpr size_t kCount = 65536;

constexpr uint16_t GLB_CTRL = 0x0001;
constexpr uint16_t TIMING_CTRL = 0x0002;
constexpr uint16_t READ_BACK_CFG = 0x0003;
constexpr uint16_t TIME_LO = 0x0004;
constexpr uint16_t READ_BACK_ADDRESS_0 = 0x0010;
constexpr size_t kReadBackAddresses = 15;

// GLB_CTRL values; anything else halts.
constexpr uint32_t kRun = 1;
constexpr uint32_t kReset = 3;

// READ_BACK_CFG fields.
constexpr uint32_t kStreamOn = 1u << 24;
constexpr uint32_t countOf(uint32_t cfg) { return cfg & 0xF; }
constexpr uint32_t listIdOf(uint32_t cfg) { return (cfg >> 4) & 0xF; }
constexpr uint32_t stepsPerFrameOf(uint32_t cfg) { return ((cfg >> 8) & 0x7FFF) + 1; }

// TIME_LO counts 10 ns ticks.
constexpr int64_t kNsPerTick = 10;

}  // namespace torvex::sim::reg
