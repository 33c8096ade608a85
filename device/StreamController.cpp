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

size_t StreamController::readTask() {
    const ReadBlock& block = device_.read();
    const size_t n = std::min(block.length, block.data.size());
    const size_t fill = n > 0 ? inputFifo_.push(block.data.data(), n) : inputFifo_.count();

    maxFifoCount_ = std::max(maxFifoCount_, fill);
    if (fifoReport_.due()) {
        log << LogLevel::INFO << "Fifo usage: " << maxFifoCount_ << " bytes" << std::endl;
        maxFifoCount_ = 0;
    }

    if (n > 0) {
        readBackoff_.busy();
    } else {
        readBackoff_.idle();
    }
    return n;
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
