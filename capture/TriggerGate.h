#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvex {

struct TriggerSpec {
    enum class Kind { Rising = 1, Falling, Above, Below, Inside, Outside };
    Kind kind = Kind::Rising;
    size_t position = 0;  // of the watched signal in the frame
    double level = 0.0;   // the low edge of a window
    double high = 0.0;
    double hysteresis = 0.0;
    size_t pre = 0;
    size_t post = 1;
    bool rearm = false;
};

// One frame as the capture passes it on.
struct CapturedFrame {
    double time = 0.0;
    uint64_t count = 0;
    const double* values = nullptr;
};

// Decides which frames a triggered capture keeps: while waiting it holds the
// last `pre` frames; the frame that fires the trigger releases them, itself
// and the next post - 1 frames. The trigger is armed only once `pre` frames
// are held, so every trigger comes with its whole pre-trigger length. Runs on
// one thread; no allocation per frame.
class TriggerGate {
public:
    TriggerGate(const TriggerSpec& spec, size_t width);

    struct Verdict {
        bool fired = false;     // the trigger frame: take takePreTrigger() first
        bool keep = false;      // the frame is kept (the trigger frame or a post frame)
        bool finished = false;  // the last post frame of a single shot
    };
    // Offers the next frame; a frame not kept is held back as pre-trigger.
    Verdict offer(const CapturedFrame& frame);

    // Passes the held frames before the trigger frame to `emit`, oldest
    // first, and forgets them.
    template <class Emit>
    void takePreTrigger(Emit emit) {
        for (size_t i = 0; i < held_; ++i) {
            const size_t slot = (first_ + i) % spec_.pre;
            emit(CapturedFrame{times_[slot], counts_[slot], values_.data() + slot * width_});
        }
        held_ = 0;
        first_ = 0;
    }

private:
    // Whether the watched value meets the condition; updates the edge arming.
    bool fires(double value);
    void hold(const CapturedFrame& frame);

    TriggerSpec spec_;
    size_t width_;
    bool armed_;
    bool waiting_ = true;
    size_t postLeft_ = 0;
    std::vector<double> times_;
    std::vector<uint64_t> counts_;
    std::vector<double> values_;
    size_t first_ = 0;
    size_t held_ = 0;
};

}  // namespace torvex
