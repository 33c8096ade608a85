#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/BridgeDriver.h"
#include "device/Clock.h"
#include "device/DeviceInterfaces.h"
#include "device/Spinlock.h"
#include "torvexsim/ft_driver.h"

namespace torvex {

// The board's FT601 USB 3.0 FIFO bridge. Keeps six overlapped reads in flight
// on the IN pipe and harvests them strictly in rotation, so bytes reach the
// caller in the order the board sent them; writes synchronously to the OUT
// pipe; drives GPIO 0 as the boot line.
//
// The object always exists: when the bridge cannot be opened or prepared the
// reason is logged, the device stays closed and every operation is a no-op
// (read() gives an empty block, write() 0). The same holds once a driver call
// says the bridge is gone (unplugged): that is logged once, the link is marked
// lost and the driver is not called again but to close the handle. A time-out
// is no loss: the call is simply tried again.
//
// The driver calls go through `driver`, the table of the library the board
// was found through; it must outlive the device.
//
// Every driver call on one device is serialised by its own lock, so the read
// thread and the writer can share it, except the read thread's wait for a
// read to complete, which would hold the writer up to the pipe time-out; the
// driver mutex serialises opening and closing with enumeration.
class FT601Device : public BootableDuplexStreamDevice {
public:
    static constexpr int kReadCount = 6;
    static constexpr uint32_t kReadSize = 0x40000;
    static constexpr uint8_t kOutPipe = FT_PIPE_OUT;
    static constexpr uint8_t kInPipe = FT_PIPE_IN;
    static constexpr uint32_t kPipeTimeoutMs = 500;
    static constexpr double kReportPeriod = 4.0;

    FT601Device(const BridgeDriver& driver, const std::string& serialNumber, std::mutex& driverMutex,
                SteadyClock clock = realSteadyClock(), uint32_t pipeTimeoutMs = kPipeTimeoutMs);
    ~FT601Device() override;
    FT601Device(const FT601Device&) = delete;
    FT601Device& operator=(const FT601Device&) = delete;

    void startBoot() override;
    void endBoot() override;
    void close() override;
    size_t write(std::vector<uint8_t> data) override;
    // Waits in the driver, up to the IN pipe's time-out, for the next read in
    // the rotation to complete; read() then harvests it. The device's lock is
    // not held meanwhile, so writes go on; close() ends the wait first.
    void waitForData() override;
    void stopWaiting() override;
    const ReadBlock& read() override;
    bool isOpen() const override;
    bool linkLost() const override { return linkLost_; }

    // Aborts and flushes the OUT pipe, dropping what the bridge still holds.
    void flushWriteBuffer();

    const std::string& serialNumber() const { return serialNumber_; }

private:
    // Runs body under the device lock; a failure inside is logged, never
    // thrown. False when body threw.
    template <class Body>
    bool guarded(const char* operation, Body body);

    bool open(uint32_t pipeTimeoutMs);
    void closeLocked();
    void flushWriteBufferLocked();
    // Drives the boot line under the lock; false when the bridge is unusable or gone.
    bool driveBootLine(uint32_t level);
    // Called with lock_ held. False while the handle may be used; otherwise
    // the device is closed or its link already lost.
    bool unusable() const { return handle_ == nullptr || linkLost_; }
    // Called with lock_ held after a driver call: true (and the link marked
    // lost, logged the first time) when `status` says the bridge is gone.
    bool bridgeGone(FT_STATUS status, const char* call);
    void countDelivery(size_t bytes);

    const BridgeDriver& driver_;
    FT_HANDLE handle_ = nullptr;
    std::atomic<bool> linkLost_{false};
    std::string serialNumber_;
    std::mutex& driverMutex_;
    mutable Spinlock lock_;

    std::array<std::vector<uint8_t>, kReadCount> readBuffers_;
    std::array<uint32_t, kReadCount> transferred_{};
    std::array<FT_OVERLAPPED, kReadCount> overlapped_{};
    int current_ = 0;
    ReadBlock result_;
    // The driver's answer for read current_ when waitForData() saw it end.
    std::optional<FT_STATUS> waitedStatus_;
    // waitForData() is inside the driver; close() waits for it to return.
    bool waiting_ = false;
    bool waitStopped_ = false;
    std::condition_variable_any waitEnded_;

    // Read-rate statistics of the current report period.
    SteadyClock clock_;
    PeriodicReport report_;
    uint64_t totalBytes_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastDelivery_;
    int64_t maxIntervalUs_ = 0;
    uint64_t lastDeliveryBytes_ = 0;
    uint64_t gapBytesBefore_ = 0;
    uint64_t gapBytesAfter_ = 0;
};

}  // namespace torvex
