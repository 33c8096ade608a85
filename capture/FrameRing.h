#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvex {

// A bounded ring of timed frames for one producer thread (the parse thread)
// and one consumer at a time. Neither side ever waits for the other: a push
// into a full ring fails and the caller counts the loss.
class FrameRing {
public:
    FrameRing(size_t capacity, size_t width);

    size_t capacity() const { return capacity_; }
    size_t width() const { return width_; }

    // Producer: false when the ring is full (nothing stored).
    bool push(double time, uint64_t count, const double* values);
    // Consumer: moves up to `maxFrames` of the oldest frames out; `counts` may
    // be null. Returns how many.
    size_t pop(size_t maxFrames, double* times, uint64_t* counts, double* values);
    size_t size() const;

private:
    const size_t capacity_;
    const size_t width_;
    std::vector<double> times_;
    std::vector<uint64_t> counts_;
    std::vector<double> values_;
    // Frames pushed and popped since the start; the difference is the fill.
    alignas(64) std::atomic<uint64_t> pushed_{0};
    alignas(64) std::atomic<uint64_t> popped_{0};
};

}  // namespace torvex
