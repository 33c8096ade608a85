#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace torvex::sim {

// The behaviour a virtual-board design carries: an image that starts with
// "TVXSIM1\n" holds text lines the board runs on every step, in order, on
// signed 32-bit register words:
//   sine DST AMPLITUDE PERIOD_S   DST = round(AMPLITUDE * sin(2 pi t / PERIOD_S))
//   lag DST SRC TAU_S             first-order response of DST toward SRC
//   copy DST SRC
// Any other image is an opaque design without behaviour.
class DesignProgram {
public:
    static constexpr std::string_view kMagic = "TVXSIM1\n";
    // Destinations below this address would overwrite the control block.
    static constexpr uint32_t kFirstUserAddress = 0x0100;

    DesignProgram() = default;

    // Throws std::invalid_argument naming the line (counting the magic as
    // line 1) when a line cannot be understood.
    static DesignProgram parse(std::span<const uint8_t> image);

    // One step: t is the simulated time after the step, dt the step length.
    void step(std::span<uint32_t> registers, double t, double dt);

    size_t lines() const { return lines_.size(); }

private:
    enum class Kind { Sine, Lag, Copy };
    struct Line {
        Kind kind;
        uint16_t dst = 0;
        uint16_t src = 0;
        double amplitude = 0;
        double seconds = 0;  // PERIOD_S or TAU_S
        // lag: the unrounded output, so that slow responses do not stall on
        // rounding, and the factor for the last step length
        double state = 0;
        bool hasState = false;
        double alphaDt = -1;
        double alpha = 0;
    };

    static Line parseLine(std::string_view text, size_t number);

    std::vector<Line> lines_;
};

}  // namespace torvex::sim
