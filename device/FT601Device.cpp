/*
 * Drives one FT601 USB bridge through a resolved driver table. It opens the bridge by serial
 * number, keeps a ring of overlapped reads queued on the IN pipe, writes synchronously to the OUT
 * pipe and pulses a GPIO line to enter boot mode. read() harvests the current ring slot into one
 * reused ReadBlock, queues that slot again and moves on round the ring in order. waitForData()
 * blocks on that same slot without the lock and leaves its status for the next read(). Operations
 * run under lock_ through guarded(), and driver create and close calls also take the driver mutex.
 */
#include "device/FT601Device.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

#include "log/Logger.h"

namespace torvex {

namespace {

constexpr uint32_t kBootLine = 1;  // GPIO 0

// The statuses with which the driver reports a bridge that went away while
// open: no later call on that handle can succeed. A time-out (FT_TIMEOUT) is
// not one of them; the call is tried again.
bool meansBridgeGone(FT_STATUS status) {
    return status == FT_IO_ERROR || status == FT_DEVICE_NOT_FOUND || status == FT_INVALID_HANDLE;
}

}  // namespace

// The lock_guard is destroyed before the catch block runs, so failures are logged without lock_
// held. A throwing body makes the call return false instead of propagating the exception.
template <class Body>
bool FT601Device::guarded(const char* operation, Body body) {
    try {
        std::lock_guard<Spinlock> guard(lock_);
        body();
        return true;
    } catch (const std::exception& e) {
        log << LogLevel::ERROR << "FT601 " << operation << " failed: " << e.what() << std::endl;
        return false;
    }
}

FT601Device::FT601Device(const BridgeDriver& driver, const std::string& serialNumber, std::mutex& driverMutex,
                         SteadyClock clock, uint32_t pipeTimeoutMs)
    : driver_(driver),
      serialNumber_(serialNumber),
      driverMutex_(driverMutex),
      clock_(clock),
      report_(kReportPeriod, PeriodicReport::FirstReport::AfterOnePeriod, clock) {
    // The buffers are sized before open() because the queued reads write into their storage.
    for (auto& buffer : readBuffers_) buffer.assign(kReadSize, 0);
    guarded("open", [&] {
        // A failed open releases any handle it created, and the constructor does not throw.
        if (!open(pipeTimeoutMs)) closeLocked();
    });
}

FT601Device::~FT601Device() { close(); }

// Opens the bridge and starts the six reads; false (with the reason logged) if
// any step fails. Called with lock_ held.
bool FT601Device::open(uint32_t pipeTimeoutMs) {
    FT_STATUS status;
    {
        // Creating and closing handles is serialized across every device that shares this mutex.
        std::lock_guard<std::mutex> driverGuard(driverMutex_);
        status = driver_.create(serialNumber_.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &handle_);
    }
    if (status != FT_OK || handle_ == nullptr) {
        handle_ = nullptr;
        log << LogLevel::ERROR << "FT601 device with serial number " << serialNumber_ << " could not be opened."
            << std::endl;
        return false;
    }
    if (driver_.enableGpio(handle_, kBootLine, kBootLine) != FT_OK) {
        log << LogLevel::ERROR << "FT601 " << serialNumber_ << " GPIOS could not be configured." << std::endl;
        return false;
    }
    driver_.setPipeTimeout(handle_, kInPipe, pipeTimeoutMs);
    driver_.setPipeTimeout(handle_, kOutPipe, pipeTimeoutMs);
    for (auto& overlapped : overlapped_) {
        if (driver_.initializeOverlapped(handle_, &overlapped) != FT_OK) {
            log << LogLevel::ERROR << "FT601 " << serialNumber_ << " failed to initialize overlapped buffer."
                << std::endl;
            return false;
        }
    }
    for (int i = 0; i < kReadCount; ++i) {
        status = driver_.readPipeEx(handle_, kInPipe, readBuffers_[i].data(), kReadSize, &transferred_[i], &overlapped_[i]);
        // A queued overlapped read must report FT_IO_PENDING; any other status, even FT_OK, aborts
        // the open.
        if (status != FT_IO_PENDING) {
            log << LogLevel::ERROR << "FT601 " << serialNumber_ << " failed to start overlapped read." << std::endl;
            return false;
        }
    }
    current_ = 0;
    return true;
}

bool FT601Device::bridgeGone(FT_STATUS status, const char* call) {
    if (!meansBridgeGone(status)) return false;
    // exchange makes only the first gone status log a disconnect.
    if (!linkLost_.exchange(true)) {
        log << LogLevel::ERROR << "FT601 " << serialNumber_ << " disconnected: " << call << " FT_STATUS: " << status
            << std::endl;
    }
    return true;
}

void FT601Device::waitForData() {
    int i = 0;
    FT_HANDLE handle = nullptr;
    {
        std::lock_guard<Spinlock> guard(lock_);
        // A stored status means a finished wait not yet harvested by read(), so waiting again
        // would block needlessly.
        if (unusable() || waitedStatus_ || waitStopped_) return;
        i = current_;
        handle = handle_;
        // waiting_ tells close() and stopWaiting() to abort the IN pipe, which ends this blocked
        // call.
        waiting_ = true;
    }
    // Blocks with the wait flag set, outside lock_, so write(), close() and the other operations
    // can take the lock meanwhile.
    const FT_STATUS status = driver_.getOverlappedResult(handle, &overlapped_[i], &transferred_[i], 1);
    {
        std::lock_guard<Spinlock> guard(lock_);
        waiting_ = false;
        waitedStatus_ = status;
    }
    // Wakes close(), which must not close the handle while the driver is still waiting on it.
    waitEnded_.notify_all();
}

void FT601Device::stopWaiting() {
    guarded("stop waiting", [&] {
        waitStopped_ = true;
        // Cancelling the IN pipe's reads ends a wait in the driver at once.
        if (waiting_ && !linkLost_) driver_.abortPipe(handle_, kInPipe);
    });
}

const ReadBlock& FT601Device::read() {
    result_.length = 0;
    const bool done = guarded("read", [&] {
        if (unusable()) return;

        const int i = current_;
        // A status stored by waitForData() is used exactly once in place of a fresh poll.
        FT_STATUS status = waitedStatus_ ? *waitedStatus_
                                         : driver_.getOverlappedResult(handle_, &overlapped_[i], &transferred_[i], 0);
        waitedStatus_.reset();
        if (bridgeGone(status, "FT_GetOverlappedResult")) return;
        // Any other status: not finished yet, or failed; poll the same read again.
        if (status != FT_OK && status != FT_TIMEOUT) return;

        // Clamps a reported count that is larger than the slot's buffer.
        const size_t count = std::min<size_t>(transferred_[i], kReadSize);
        std::memcpy(result_.data.data(), readBuffers_[i].data(), count);
        result_.length = count;
        countDelivery(count);

        // Queues the harvested slot again, so the ring keeps the same number of reads in flight.
        status = driver_.readPipeEx(handle_, kInPipe, readBuffers_[i].data(), kReadSize, &transferred_[i], &overlapped_[i]);
        if (status != FT_OK && status != FT_IO_PENDING && !bridgeGone(status, "FT_ReadPipeEx")) {
            log << LogLevel::ERROR << "FT601 bad FT_ReadPipeAsync " << serialNumber_ << " FT_STATUS: " << status
                << std::endl;
        }
        // Advances only after a harvest: with six reads, slot 5 is followed by slot 0.
        current_ = (i + 1) % kReadCount;
    });
    // On an exception the block reports nothing, even if the body had already set a length.
    if (!done) result_.length = 0;
    return result_;
}

void FT601Device::countDelivery(size_t bytes) {
    totalBytes_ += bytes;
    const auto now = clock_();
    if (lastDelivery_) {
        // Records the longest gap between deliveries, with the sizes of the deliveries on each
        // side of it.
        const int64_t interval = std::chrono::duration_cast<std::chrono::microseconds>(now - *lastDelivery_).count();
        if (interval > maxIntervalUs_) {
            maxIntervalUs_ = interval;
            gapBytesBefore_ = lastDeliveryBytes_;
            gapBytesAfter_ = bytes;
        }
    }
    lastDelivery_ = now;
    lastDeliveryBytes_ = bytes;

    if (!report_.due()) return;
    log << LogLevel::INFO << "Data rate(read): " << static_cast<double>(totalBytes_) / kReportPeriod << " bytes/sec, "
        << "Max interval between calls: " << maxIntervalUs_ << " microseconds, "
        << "Prev event bytes: " << gapBytesBefore_ << ", "
        << "Current event bytes: " << gapBytesAfter_ << std::endl;
    // The counters restart each report window, but lastDelivery_ is kept, so a gap can span two
    // windows.
    totalBytes_ = 0;
    maxIntervalUs_ = 0;
    gapBytesBefore_ = 0;
    gapBytesAfter_ = 0;
}

size_t FT601Device::write(std::vector<uint8_t> data) {
    size_t accepted = 0;
    guarded("write", [&] {
        if (unusable() || data.empty()) return;

        // A vector larger than the 32-bit range is written only in part, and the caller sees fewer
        // accepted bytes.
        const uint32_t size = static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX));
        uint32_t written = 0;
        const FT_STATUS status = driver_.writePipe(handle_, kOutPipe, data.data(), size, &written, nullptr);
        if (status == FT_OK && written == size) {
            accepted = size;
            return;
        }
        // Nothing to abort or flush on a bridge that is gone.
        if (bridgeGone(status, "FT_WritePipe")) return;
        log << LogLevel::ERROR << "Incomplete write to FT601 device. Expected: " << size << ", Written: " << written
            << " FT_STATUS: " << status << std::endl;
        flushWriteBufferLocked();
        // After a short write, whatever is left queued on the OUT pipe is dropped. A failing
        // status counts as nothing accepted.
        accepted = status != FT_OK ? 0 : std::min(written, size);
    });
    return accepted;
}

void FT601Device::flushWriteBuffer() {
    guarded("flush", [&] { flushWriteBufferLocked(); });
}

void FT601Device::flushWriteBufferLocked() {
    if (unusable()) return;
    FT_STATUS status = driver_.abortPipe(handle_, kOutPipe);
    if (bridgeGone(status, "FT_AbortPipe")) return;
    if (status != FT_OK) log << LogLevel::ERROR << "FT_AbortPipe failed with status: " << status << std::endl;
    status = driver_.flushPipe(handle_, kOutPipe);
    if (bridgeGone(status, "FT_FlushPipe")) return;
    if (status != FT_OK) log << LogLevel::ERROR << "FT_FlushPipe failed with status: " << status << std::endl;
}

// The settle times are slept without the device's lock: the read thread keeps
// using the bridge meanwhile.
void FT601Device::startBoot() {
    // Drops pending writes before the boot pulse, and again after it, so that no earlier bytes
    // follow the pulse.
    flushWriteBuffer();
    // A low pulse on the boot line puts the board into boot mode; the line
    // stays high while the image is transferred.
    if (!driveBootLine(0)) return;
    std::this_thread::sleep_for(driver_.bootLineSettle);
    if (!driveBootLine(kBootLine)) return;
    std::this_thread::sleep_for(driver_.bootLineSettle);
    flushWriteBuffer();
}

void FT601Device::endBoot() {
    std::this_thread::sleep_for(driver_.bootLineSettle);
    // Waits for the last transfer to settle before driving the line low again.
    driveBootLine(0);
}

bool FT601Device::driveBootLine(uint32_t level) {
    bool driven = false;
    guarded("boot line", [&] {
        // False when the device is unusable or the status means the bridge is gone. Any other
        // status counts as driven.
        driven = !unusable() && !bridgeGone(driver_.writeGpio(handle_, kBootLine, level), "FT_WriteGPIO");
    });
    return driven;
}

void FT601Device::close() {
    guarded("close", [&] {
        // Cancelling the IN pipe's reads ends a wait in the driver at once.
        if (waiting_ && !linkLost_) driver_.abortPipe(handle_, kInPipe);
        // Releases lock_ while waiting until waitForData() has returned, so the handle is never
        // closed under a blocked driver call.
        waitEnded_.wait(lock_, [&] { return !waiting_; });
        closeLocked();
    });
}

void FT601Device::closeLocked() {
    // Drops any unharvested wait status so that read() cannot use one from a closed handle.
    waitedStatus_.reset();
    if (handle_ == nullptr) return;
    std::lock_guard<std::mutex> driverGuard(driverMutex_);
    driver_.close(handle_);
    handle_ = nullptr;
}

bool FT601Device::isOpen() const {
    std::lock_guard<Spinlock> guard(lock_);
    return !unusable();
}

}  // namespace torvex
