#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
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
// writeTask() and its read thread readTask(); another thread may read with
// tryReadNow() while the read thread is between passes.
//
// The input FIFO is bounded. When the parser falls that far behind, the read
// pass stops taking blocks from the device (one WARNING until the FIFO is
// half empty again) and offers the bytes it holds again on each pass until
// the parser has made room: nothing is dropped on the host. Meanwhile the
// bytes wait in the bridge's reads in flight and in the board's own buffer;
// a board whose buffer overflows drops whole frames, which the frame
// counters show as gaps.
class StreamController {
public:
    // About a second of the board's fastest stream.
    static constexpr size_t kInputFifoCapacity = size_t{64} << 20;
    // A read pass takes blocks from the device until one comes back empty or
    // it holds this much, and the parse thread is woken once per pass.
    static constexpr size_t kMaxReadBatch = size_t{512} << 10;
    static constexpr size_t kMaxWriteBlock = 4096;
    // The queue carries whole register messages of this size.
    static constexpr size_t kMessageSize = 8;
    static constexpr double kFifoReportPeriod = 1.0;

    // A read pass that finds nothing waits 50 us, twice as long after each
    // further empty pass, up to longestReadWait.
    static constexpr IdleBackoff::Duration kLongestReadWait{1000};
    // A pass that moved less than kLightPass emptied a light stream: the next
    // pass begins with a wait of kBatchWait, so that such a stream is taken,
    // and the parser woken, a batch of frames at a time rather than frame by
    // frame. wakeReader() ends that wait too, so an answer is not held up.
    static constexpr size_t kLightPass = size_t{64} << 10;
    static constexpr IdleBackoff::Duration kBatchWait{5000};
    // While the line is quiet a pass that finds nothing waits this long on
    // the host, not in the device; wakeReader() ends the wait.
    static constexpr IdleBackoff::Duration kQuietWait{250000};

    // What the reading thread may expect from the board.
    enum class Line {
        // Bytes may come at any time (a stream, an answer awaited): an idle
        // pass waits for them in the device.
        MayCarryTraffic,
        // Nothing comes unprompted: an idle pass waits on the host, up to
        // kQuietWait, so that another thread may read meanwhile (tryReadNow).
        Quiet,
    };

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

    // One read pass of the reading thread: waits for the device to have
    // bytes (as long as the device waits, see DuplexStreamDevice::waitForData;
    // on a quiet line it does not wait there), moves what it has into the
    // input FIFO, a batch of read blocks at a time, and reports the FIFO's
    // fill level once a second. A pass that moves nothing also waits on the
    // host (a little, growing while nothing comes; kQuietWait on a quiet
    // line), so a loop of passes never spins, whether the device waits or
    // not. Returns the bytes moved.
    size_t readTask(Line line = Line::MayCarryTraffic);

    // Any thread, never waits: moves what the device holds now into the
    // input FIFO and returns how much; nullopt while another thread reads
    // (the reading thread inside a pass or waiting in the device).
    std::optional<size_t> tryReadNow();

    // Any thread: cuts a waiting readTask() short, for a caller that has just
    // sent something the board will answer.
    void wakeReader() { readBackoff_.wake(); }
    // Before the reading thread is joined: a wait in the device ends now, not
    // at the device's time-out.
    void stopWaiting() { device_.stopWaiting(); }

    StreamFifo& inputFifo() { return inputFifo_; }

    size_t pendingWriteBytes() const;
    // Drops every queued byte not yet handed to the device.
    void discardPendingWrites();

private:
    void dropQueueOfLostLink();
    // Moves what the device has (after waiting in it when `waitInDevice`
    // and nothing is held); called with readMutex_ held.
    size_t moveReceived(bool waitInDevice);
    // Offers the FIFO the bytes held from the device's last block; returns
    // how many it took.
    size_t pushHeld();

    DuplexStreamDevice& device_;
    StreamFifo inputFifo_;

    std::deque<uint8_t> writeQueue_;
    mutable std::mutex queueMutex_;

    // Held by whoever takes bytes from the device; guards the members up to
    // maxFifoCount_.
    std::mutex readMutex_;
    // Bytes of the device's current read block the FIFO had no room for.
    std::span<const uint8_t> held_;
    bool fifoFull_ = false;
    PeriodicReport fifoReport_;
    size_t maxFifoCount_ = 0;

    // The reading thread's own.
    bool lingerNext_ = false;
    IdleBackoff readBackoff_;
};

}  // namespace torvex
