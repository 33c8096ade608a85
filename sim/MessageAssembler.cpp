/*
 * Holds leftover bytes and slides an 8-byte window over them. A valid message moves the window by
 * 8 and goes to the handler; an invalid window moves it by 1. The bytes consumed are erased once,
 * after the loop.
 */
#include "sim/MessageAssembler.h"

namespace torvex::sim {

void MessageAssembler::feed(std::span<const uint8_t> bytes, const Handler& onMessage) {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    size_t pos = 0;
    while (held_.size() - pos >= wire::kMessageSize) {
        std::span<const uint8_t, wire::kMessageSize> window(held_.data() + pos, wire::kMessageSize);
        if (auto message = wire::decodeHostMessage(window)) {
            ++valid_;
            pos += wire::kMessageSize;
            onMessage(*message);
        } else {
            ++skipped_;
            ++pos;
        }
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace torvex::sim
