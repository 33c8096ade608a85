#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/ByteQueue.h"
#include "sim/FaultInjector.h"

namespace torvex::sim {

// The board-to-host direction: the board's output queue (64 MiB, like the
// board's FIFO) between what the board sends and what the host's reads take.
class InStream {
public:
    static constexpr size_t kQueueLimit = size_t{64} << 20;

    explicit InStream(FaultInjector& faults) : faults_(faults) {}

    // Without a host connected (no open handle) the board's bytes go nowhere.
    void setConnected(bool connected) { connected_ = connected; }
    bool connected() const { return connected_; }

    // A block the board made, with the fault knobs applied; false when it
    // did not fit and was dropped whole.
    bool send(std::span<const uint8_t> block);
    // Bytes placed as they are (tvsim_inject); false when they do not fit.
    bool inject(std::span<const uint8_t> bytes) { return queue_.push(bytes); }

    size_t take(std::span<uint8_t> dst) { return queue_.take(dst); }
    size_t size() const { return queue_.size(); }
    void clear() { queue_.clear(); }

private:
    FaultInjector& faults_;
    ByteQueue queue_{kQueueLimit};
    std::vector<uint8_t> damaged_;
    bool connected_ = false;
};

}  // namespace torvex::sim
