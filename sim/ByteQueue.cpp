#include "sim/ByteQueue.h"

#include <algorithm>
#include <cstring>

namespace torvex::sim {

bool ByteQueue::push(std::span<const uint8_t> block) {
    if (!fits(block.size())) return false;
    // Reclaim the consumed front once it is at least half the storage, so
    // each byte is moved at most a constant number of times.
    if (head_ > 0 && head_ >= bytes_.size() / 2) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    bytes_.insert(bytes_.end(), block.begin(), block.end());
    return true;
}

size_t ByteQueue::take(std::span<uint8_t> dst) {
    size_t n = std::min(dst.size(), size());
    if (n > 0) std::memcpy(dst.data(), bytes_.data() + head_, n);
    head_ += n;
    if (head_ == bytes_.size()) clear();
    return n;
}

void ByteQueue::clear() {
    bytes_.clear();
    head_ = 0;
}

}  // namespace torvex::sim
