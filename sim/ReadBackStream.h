#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace torvex::sim {

// Continuous read-back: while on, every few steps the board sends one
// multi-register frame with the current values of the latched addresses.
class ReadBackStream {
public:
    // READ_BACK_CFG with the start bit: takes count, list id and frame period
    // from the value and the addresses from READ_BACK_ADDRESS_0 ... as they
    // are now. Restarting restarts the period; the frame counter goes on.
    void start(uint32_t config, std::span<const uint32_t> registers);
    void stop() { active_ = false; }
    // Stream off and frame counter back to 0.
    void reset();

    bool active() const { return active_; }
    std::span<const uint16_t> addresses() const { return addresses_; }

    // Called after every step; true when a frame is due at this step.
    bool frameDue() {
        if (!active_ || ++sinceFrame_ < stepsPerFrame_) return false;
        sinceFrame_ = 0;
        return true;
    }
    // Steps until the next frame falls due; only meaningful while active.
    uint32_t stepsToNextFrame() const { return stepsPerFrame_ - sinceFrame_; }
    // The due frame, built from the registers now; counts it.
    std::span<const uint8_t> nextFrame(std::span<const uint32_t> registers);

private:
    bool active_ = false;
    uint8_t listId_ = 0;
    uint32_t stepsPerFrame_ = 1;
    uint32_t sinceFrame_ = 0;
    uint32_t counter_ = 0;
    std::vector<uint16_t> addresses_;
    std::vector<uint32_t> values_;
    std::vector<uint8_t> frame_;
};

}  // namespace torvex::sim
