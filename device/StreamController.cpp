/*
 * Moves bytes both ways between the controller's threads and the device. writeToStream() appends
 * to a deque under queueMutex_. writeTask() copies a block out, writes it without that lock held
 * and erases only the whole messages that went out. readTask() and tryReadNow() share
 * moveReceived() under readMutex_, which pushes the bytes held back from the last block before
 * taking new ones. readTask() then picks the next host-side wait from how much moved.
 */
#include "device/StreamController.h"

#include <algorithm>
#include <stdexcept>

#include "log/Logger.h"

namespace torvex {

StreamController::StreamController(DuplexStreamDevice& device, size_t fifoCapacity, SteadyClock clock,
                                   IdleBackoff::Duration longestReadWait)
    : device_(device),
      inputFifo_(fifoCapacity),
      fifoReport_(kFifoReportPeriod, PeriodicReport::FirstReport::Immediately, std::move(clock)),
      readBackoff_(IdleBackoff::Duration(50), std::max(longestReadWait, IdleBackoff::Duration(50))) {}

void StreamController::requireLink() const {
    if (device_.linkLost()) throw std::runtime_error(kDisconnectedMessage);
}

void StreamController::writeToStream(const std::vector<uint8_t>& bytes) {
    requireLink();
    {
        std::lock_guard<std::mutex> guard(queueMutex_);
        writeQueue_.insert(writeQueue_.end(), bytes.begin(), bytes.end());
    }
    if (log.enabled(LogLevel::DEBUG)) {
        log << LogLevel::DEBUG << "Wrote " << bytes.size() << " bytes to output buffer" << std::endl;
    }
}

size_t StreamController::writeTask() {
    if (device_.linkLost()) {
        dropQueueOfLostLink();
        return 0;
    }
    std::vector<uint8_t> block;
    {
        std::lock_guard<std::mutex> guard(queueMutex_);
        if (writeQueue_.empty()) return 0;
        size_t n = std::min(writeQueue_.size(), kMaxWriteBlock);
        block.assign(writeQueue_.begin(), writeQueue_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    const size_t offered = block.size();
    // The device's count is clamped to what was offered, so the erase below never goes past the
    // copied block.
    const size_t written = std::min(device_.write(std::move(block)), offered);

    // After an incomplete write the device drops the partial message it
    // holds, so that message goes out again whole on the next pass.
    const size_t done = written == offered ? offered : written - written % kMessageSize;
    if (done == 0) {
        // The write may have been the call that found the board gone.
        if (device_.linkLost()) dropQueueOfLostLink();
        return 0;
    }
    std::lock_guard<std::mutex> guard(queueMutex_);
    writeQueue_.erase(writeQueue_.begin(), writeQueue_.begin() + static_cast<std::ptrdiff_t>(done));
    return done;
}

size_t StreamController::readTask(Line line) {
    // The batch wait owed by the previous light pass is served here, before reading, so the bytes
    // that pass moved were already handed on.
    if (lingerNext_) readBackoff_.linger(kBatchWait);
    size_t moved = 0;
    bool held = false;
    {
        std::lock_guard<std::mutex> reading(readMutex_);
        moved = moveReceived(line == Line::MayCarryTraffic);
        held = !held_.empty();
    }
    if (moved > 0) {
        readBackoff_.busy();
    } else if (line == Line::Quiet) {
        readBackoff_.linger(kQuietWait);
    } else {
        readBackoff_.idle();
    }
    // The wait comes first in the next pass: the caller hands these bytes on now.
    lingerNext_ = moved > 0 && moved < kLightPass && !held;
    return moved;
}

std::optional<size_t> StreamController::tryReadNow() {
    std::unique_lock<std::mutex> reading(readMutex_, std::try_to_lock);
    if (!reading.owns_lock()) return std::nullopt;
    // Never waits in the device, so a caller on another thread is not held up to the pipe
    // time-out.
    return moveReceived(false);
}

size_t StreamController::moveReceived(bool waitInDevice) {
    size_t moved = pushHeld();
    if (held_.empty()) {
        // The device wait happens only when nothing was held and nothing was pushed, so a pass
        // that made progress returns without it.
        if (moved == 0 && waitInDevice) device_.waitForData();
        while (held_.empty() && moved < kMaxReadBatch) {
            const ReadBlock& block = device_.read();
            const size_t n = std::min(block.length, block.data.size());
            if (n == 0) break;
            // held_ views the device's block rather than copying it, so no further block is read
            // until the FIFO has taken all of it.
            held_ = {block.data.data(), n};
            moved += pushHeld();
        }
    }

    const size_t fill = inputFifo_.count();
    // One warning per episode: it ends once the parser has half the FIFO back.
    if (fifoFull_ && fill < inputFifo_.capacity() / 2) fifoFull_ = false;
    maxFifoCount_ = std::max(maxFifoCount_, fill);
    if (fifoReport_.due()) {
        log << LogLevel::INFO << "Fifo usage: " << maxFifoCount_ << " bytes" << std::endl;
        maxFifoCount_ = 0;
    }
    return moved;
}

size_t StreamController::pushHeld() {
    if (held_.empty()) return 0;
    const size_t taken = inputFifo_.push(held_.data(), held_.size());
    held_ = held_.subspan(taken);
    if (!held_.empty() && !fifoFull_) {
        fifoFull_ = true;
        log << LogLevel::WARNING << "Input FIFO full (" << inputFifo_.capacity()
            << " bytes): the parser is behind; reading from the board waits for room" << std::endl;
    }
    return taken;
}

size_t StreamController::pendingWriteBytes() const {
    std::lock_guard<std::mutex> guard(queueMutex_);
    return writeQueue_.size();
}

void StreamController::dropQueueOfLostLink() {
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> guard(queueMutex_);
        dropped = writeQueue_.size();
        writeQueue_.clear();
    }
    if (dropped > 0) {
        log << LogLevel::WARNING << "Dropped " << dropped << " bytes queued for the board: " << kDisconnectedMessage
            << std::endl;
    }
}

void StreamController::discardPendingWrites() {
    std::lock_guard<std::mutex> guard(queueMutex_);
    writeQueue_.clear();
}

}  // namespace torvex
