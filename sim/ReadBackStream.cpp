/*
 * start latches the list id, the frame period and up to 15 addresses from the registers. frameDue
 * counts the steps, and nextFrame reads the current values at the latched addresses into a frame.
 * The counter is cleared only by reset.
 */
#include "sim/ReadBackStream.h"

#include "sim/RegisterMap.h"
#include "sim/WireFormat.h"

namespace torvex::sim {

void ReadBackStream::start(uint32_t config, std::span<const uint32_t> registers) {
    active_ = true;
    listId_ = static_cast<uint8_t>(reg::listIdOf(config));
    stepsPerFrame_ = reg::stepsPerFrameOf(config);
    sinceFrame_ = 0;
    addresses_.clear();
    // Only the low 16 bits of each address register are kept, for example 0x12345 becomes 0x2345.
    for (uint32_t i = 0; i < reg::countOf(config) && i < reg::kReadBackAddresses; ++i)
        addresses_.push_back(static_cast<uint16_t>(registers[reg::READ_BACK_ADDRESS_0 + i]));
    values_.resize(addresses_.size());
}

void ReadBackStream::reset() {
    active_ = false;
    sinceFrame_ = 0;
    // Unlike stop, this also zeroes the frame counter.
    counter_ = 0;
}

std::span<const uint8_t> ReadBackStream::nextFrame(std::span<const uint32_t> registers) {
    // registers must cover every 16-bit address, since latched addresses reach 0xFFFF.
    for (size_t i = 0; i < addresses_.size(); ++i) values_[i] = registers[addresses_[i]];
    // The counter is post-incremented, so the first frame after reset carries 0.
    wire::buildStreamFrame(frame_, listId_, values_, counter_++);
    return frame_;
}

}  // namespace torvex::sim
