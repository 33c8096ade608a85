/*
 * Stores frames in three parallel arrays indexed by slot, with two counters that only grow. The
 * producer advances pushed_ after writing a slot, the consumer advances popped_ after copying
 * frames out, and each side reads the other's counter with acquire ordering.
 */
#include "capture/FrameRing.h"

#include <algorithm>

namespace torvex {

FrameRing::FrameRing(size_t capacity, size_t width)
    : capacity_(capacity), width_(width), times_(capacity), counts_(capacity), values_(capacity * width) {}

bool FrameRing::push(double time, uint64_t count, const double* values) {
    const uint64_t pushed = pushed_.load(std::memory_order_relaxed);
    // The unsigned difference of the counters is the fill; at capacity the frame is not stored.
    if (pushed - popped_.load(std::memory_order_acquire) >= capacity_) return false;
    const size_t slot = pushed % capacity_;
    times_[slot] = time;
    counts_[slot] = count;
    std::copy_n(values, width_, values_.begin() + static_cast<std::ptrdiff_t>(slot * width_));
    // The release store makes the slot's data visible before any consumer can count the frame.
    pushed_.store(pushed + 1, std::memory_order_release);
    return true;
}

size_t FrameRing::pop(size_t maxFrames, double* times, uint64_t* counts, double* values) {
    const uint64_t popped = popped_.load(std::memory_order_relaxed);
    const size_t n = std::min<uint64_t>(maxFrames, pushed_.load(std::memory_order_acquire) - popped);
    for (size_t i = 0; i < n;) {
        // One run up to the end of the storage, then the rest from its start.
        const size_t slot = (popped + i) % capacity_;
        // Example: with capacity 8, popped 6 and n 4, the first run is 2 frames from slot 6 and
        // the second is 2 frames from slot 0.
        const size_t run = std::min(n - i, capacity_ - slot);
        std::copy_n(times_.begin() + static_cast<std::ptrdiff_t>(slot), run, times + i);
        if (counts) std::copy_n(counts_.begin() + static_cast<std::ptrdiff_t>(slot), run, counts + i);
        std::copy_n(values_.begin() + static_cast<std::ptrdiff_t>(slot * width_), run * width_, values + i * width_);
        i += run;
    }
    // popped_ is released only after the copy, so the producer cannot overwrite slots that are
    // still being read.
    popped_.store(popped + n, std::memory_order_release);
    return n;
}

size_t FrameRing::size() const {
    return pushed_.load(std::memory_order_acquire) - popped_.load(std::memory_order_acquire);
}

}  // namespace torvex
