#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "device/Clock.h"
#include "device/DeviceInterfaces.h"
#include "device/IdleBackoff.h"
#include "device/StreamFifo.h"

namespace torvex {

// The byte pump between the controller's threads and the device. Outgoing
// register messages wait in a queue and go to the device in blocks of at most
// kMaxWriteBlock bytes; incoming read blocks go into the input FIFO the stream
// parser drains. It owns no thread: the controller's write thread calls
// writeTask() and its read thread readTask().
class StreamController {
public:
    static constexpr size_t kInputFifoCapacity = 0x80000000;
    static constexpr size_t kMaxWriteBlock = 4096;
    // The queue carries whole register messages of this size.
    static constexpr size_t kMessageSize = 8;
    static constexpr double kFifoReportPeriod = 1.0;

    // A read pass that finds nothing waits 50 us, twice as long after each
    // further empty pass, up to longestReadWait.
    static constexpr IdleBackoff::Duration kLongestReadWait{1000};

    explicit StreamController(DuplexStreamDevice& device, size_t fifoCapacity = kInputFifoCapacity,
                              SteadyClock clock = realSteadyClock(),
                              IdleBackoff::Duration longestReadWait = kLongestReadWait);

    // What a write to a board that is gone fails with.
    static constexpr const char* kDisconnectedMessage = "board disconnected";

    // Appends the bytes as one unit; never waits for the device. Any thread.
    // Once the device's link is lost nothing is queued: it throws
    // std::runtime_error(kDisconnectedMessage) instead.
    void writeToStream(const std::vector<uint8_t>& bytes);

    // One write pass: offers the device the first kMaxWriteBlock queued bytes
    // and removes what it accepted. Returns the bytes removed; 0 when the
    // queue is empty (no device call then) or the device took nothing. When
    // the device's link is lost the whole queue is dropped (one WARNING):
    // those bytes can never reach the board.
    size_t writeTask();

    bool linkLost() const { return device_.linkLost(); }
    // Throws std::runtime_error(kDisconnectedMessage) when the link is lost.
    void requireLink() const;

    // One read pass: moves the device's next read block into the input FIFO
    // and reports the FIFO's fill level once a second. When the device has
    // nothing, the pass waits a little (growing while the line stays quiet),
    // so a loop of passes never spins. Returns the bytes moved.
    size_t readTask();

    // Any thread: cuts a waiting readTask() short, for a caller that has just
    // sent something the board will answer.
    void wakeReader() { readBackoff_.wake(); }

    StreamFifo& inputFifo() { return inputFifo_; }

    size_t pendingWriteBytes() const;
    // Drops every queued byte not yet handed to the device.
    void discardPendingWrites();

private:
    void dropQueueOfLostLink();

    DuplexStreamDevice& device_;
    StreamFifo inputFifo_;

    std::deque<uint8_t> writeQueue_;
    mutable std::mutex queueMutex_;

    PeriodicReport fifoReport_;
    size_t maxFifoCount_ = 0;
    IdleBackoff readBackoff_;
};

}  // namespace torvex
