#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "sim/Board.h"
#include "sim/Clock.h"
#include "sim/FaultInjector.h"
#include "sim/InStream.h"
#include "torvexsim/ft_driver.h"

namespace torvex::sim {

// One virtual USB bridge with its board behind it: the driver calls of one
// device and the control calls that plug it, break it and look inside. Every
// call takes the bridge's lock, so the host's read and write threads and a
// controlling script may call at once. `handle` arguments are the id of the
// caller's open handle; a call through a handle that is no longer this
// bridge's open one fails.
class Bridge {
public:
    // Most reads one handle may have queued.
    static constexpr size_t kMaxQueuedReads = 64;
    // Longest a waiting read leaves a running board untouched.
    static constexpr std::chrono::milliseconds kRunningLook{5};

    Bridge(std::string serial, uint32_t attachNumber);

    const std::string& serial() const { return serial_; }
    uint32_t attachNumber() const { return attachNumber_; }
    // The open handle's id, 0 when not open.
    uint64_t openHandle();

    // Driver side.
    FT_STATUS open(uint64_t handle);
    FT_STATUS close(uint64_t handle);
    FT_STATUS enableGpio(uint64_t handle, uint32_t mask, uint32_t direction);
    FT_STATUS writeGpio(uint64_t handle, uint32_t mask, uint32_t data);
    FT_STATUS setPipeTimeout(uint64_t handle, uint8_t pipe, uint32_t timeoutMs);
    FT_STATUS initializeOverlapped(uint64_t handle, FT_OVERLAPPED* overlapped);
    FT_STATUS queueRead(uint64_t handle, uint8_t pipe, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                        FT_OVERLAPPED* overlapped);
    FT_STATUS readResult(uint64_t handle, FT_OVERLAPPED* overlapped, uint32_t* transferred, bool wait);
    FT_STATUS write(uint64_t handle, uint8_t pipe, const uint8_t* buffer, uint32_t length, uint32_t* transferred);
    FT_STATUS abortPipe(uint64_t handle, uint8_t pipe);
    FT_STATUS flushPipe(uint64_t handle, uint8_t pipe);

    // Control side; int results are TVSIM_* codes.
    void detach();
    void refuseOpen(uint32_t status);
    void setStepNs(int64_t ns);
    int setFault(std::string_view name, double value);
    uint32_t readRegister(uint16_t address);
    void driveRegister(uint16_t address, uint32_t value);
    int stat(std::string_view name, double& value);
    int inject(std::span<const uint8_t> bytes);
    size_t tap(std::span<uint8_t> dst);
    void useManualClock(bool manual);
    int advanceClock(int64_t ns);
    std::string bootError();

private:
    struct QueuedRead {
        FT_OVERLAPPED* overlapped;
        uint8_t* buffer;
        uint32_t length;
    };

    // Abort cancels the queued reads, flush discards the bytes waiting.
    enum class PipeClear { Abort, Flush };

    FT_STATUS check(uint64_t handle) const;
    FT_STATUS clearPipe(uint64_t handle, uint8_t pipe, PipeClear how);
    std::deque<QueuedRead>::iterator findRead(const FT_OVERLAPPED* overlapped);
    FT_STATUS complete(uint32_t* transferred, FT_STATUS status);
    FT_STATUS waitForData(std::unique_lock<std::mutex>& lock, uint64_t handle, FT_OVERLAPPED* overlapped,
                          uint32_t* transferred);
    // When a waiting read looks at the board again unless woken.
    std::chrono::steady_clock::time_point nextLook() const;

    const std::string serial_;
    const uint32_t attachNumber_;
    std::mutex mutex_;
    std::condition_variable dataReady_;
    SteadyClock steadyClock_;
    ManualClock manualClock_;
    FaultInjector faults_;
    InStream in_{faults_};
    Board board_{in_, steadyClock_};
    std::deque<QueuedRead> reads_;
    bool detached_ = false;
    bool open_ = false;
    uint64_t handle_ = 0;
    uint32_t refuseStatus_ = FT_OK;
    uint32_t gpioOutputs_ = 0;
    uint32_t inTimeoutMs_ = 0;
};

}  // namespace torvex::sim
