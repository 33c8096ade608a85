#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torvex::sim {

// A first-in first-out byte queue with a fixed limit, like a hardware FIFO:
// a block that does not fit is refused whole.
class ByteQueue {
public:
    explicit ByteQueue(size_t limit) : limit_(limit) {}

    size_t size() const { return bytes_.size() - head_; }
    size_t limit() const { return limit_; }
    bool fits(size_t n) const { return n <= limit_ - size(); }

    // False (and nothing queued) when the block does not fit.
    bool push(std::span<const uint8_t> block);
    // Moves up to dst.size() bytes out; returns how many.
    size_t take(std::span<uint8_t> dst);
    void clear();

private:
    size_t limit_;
    std::vector<uint8_t> bytes_;
    size_t head_ = 0;
};

}  // namespace torvex::sim
