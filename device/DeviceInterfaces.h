#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvex {

// One harvested USB read: the first `length` bytes of `data` are valid;
// length 0 means nothing arrived this time. The block belongs to the device
// and is overwritten by its next read().
struct ReadBlock {
    static constexpr size_t kCapacity = 0x40004;

    std::vector<uint8_t> data = std::vector<uint8_t>(kCapacity);
    size_t length = 0;
};

// A board that can be put into boot mode to receive a design image.
class BootableDevice {
public:
    virtual ~BootableDevice() = default;
    virtual void startBoot() = 0;
    virtual void endBoot() = 0;
};

// A full-duplex byte stream to the board.
class DuplexStreamDevice {
public:
    virtual ~DuplexStreamDevice() = default;
    // One synchronous write; returns the number of leading bytes the device accepted.
    virtual size_t write(std::vector<uint8_t> data) = 0;
    // Polls for received bytes without waiting.
    virtual const ReadBlock& read() = 0;
    // Blocks until received bytes are ready for read() or the device's own
    // time-out has passed, whichever comes first. Called by the reading
    // thread only, before read(). A device that cannot wait returns at once
    // (the default); so does one that is closed or whose link is lost.
    virtual void waitForData() {}
    // Ends a waitForData() in progress, and makes later ones return at once:
    // the reading thread is being stopped.
    virtual void stopWaiting() {}
    virtual void close() = 0;
    // False when the device never opened, has been closed or has lost its
    // link: every operation is then a no-op.
    virtual bool isOpen() const = 0;
    // True once the driver has said that the board is gone (unplugged, or
    // its handle no longer valid). Nothing can reach it any more, and the
    // device never reconnects: a board plugged in again needs a new device.
    virtual bool linkLost() const = 0;
};

class BootableDuplexStreamDevice : public BootableDevice, public DuplexStreamDevice {};

// Told about communication faults the protocol side notices.
class DeviceComErrorListener {
public:
    // A fixed underlying type, so codes beyond the named ones are legal values.
    enum class ComError : int32_t { WARNING = 0, ERROR = 1, READ_NOT_ANSWERED = 2 };

    virtual ~DeviceComErrorListener() = default;
    virtual void comError(ComError error) = 0;
};

using ComError = DeviceComErrorListener::ComError;

}  // namespace torvex
