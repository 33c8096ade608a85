#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/WireFormat.h"

namespace torvex::sim {

// Cuts the OUT byte stream into host register messages. A window that is not
// a valid message is skipped by one byte, so the board finds the next message
// after damaged or foreign bytes. Up to seven bytes of an unfinished message
// are held until the next write.
class MessageAssembler {
public:
    using Handler = std::function<void(const wire::HostMessage&)>;

    void feed(std::span<const uint8_t> bytes, const Handler& onMessage);
    void dropPartial() { held_.clear(); }
    size_t held() const { return held_.size(); }

    uint64_t valid() const { return valid_; }
    uint64_t skipped() const { return skipped_; }

private:
    std::vector<uint8_t> held_;
    uint64_t valid_ = 0;
    uint64_t skipped_ = 0;
};

}  // namespace torvex::sim
