#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/Clock.h"
#include "device/Spinlock.h"
#include "device/StreamFifo.h"
#include "protocol/Register.h"

namespace torvex {

// Finds, checks and delivers the frames of the board's read-back stream.
//
// Single read-back frame, 8 bytes, answering one read request:
//   0x01, value 31..24, address 7..0, address 15..8, check (bit 0 clear),
//   value 7..0, value 15..8, value 23..16; the XOR of the 8 bytes has equal nibbles.
// Multi-register frame, 4n + 12 bytes, for the configured read list of n registers:
//   0x05, (list id << 4) + n, 0xAA, 0x7E, n little-endian values (bit 0 of each
//   clear), the frame counter (32 bits, little-endian), 3 bytes the host
//   ignores, XOR of all bytes before it.
//
// Frames sit on 4-byte boundaries of the stream, and no boundary inside a good
// frame looks like a frame start, so a rejected window is skipped 4 bytes at a
// time. A good multi-register frame of another list (one sent before a list
// change) is skipped whole: inside it a counter or checksum byte can look like
// the start of a single read-back that would swallow the frame after it.
// Bytes lost or inserted in transit move the frames off that grid; the parser
// then looks for a frame start, fully checked, at the three positions
// inside the skipped word, and resumes there, so damage costs only the frames
// it touches.
//
// Runs on one thread at a time (the controller's parse thread, or a caller
// collecting a synchronous read's answer): readFifo() then parse().
// Each frame is found under the notification lock; its listeners are called
// on that thread after the lock is released, so a listener never holds up a
// thread that reconfigures the parser.
class StreamParser {
public:
    static constexpr size_t kWorkCapacity = 0x100000;
    static constexpr size_t kMaxFifoRead = 0x80000;
    static constexpr size_t kMaxReadList = 15;
    static constexpr double kReportPeriod = 3.0;

    // Rejections of the current report period.
    struct Counters {
        uint64_t bytes = 0;            // taken from the FIFO
        uint64_t checksumErrors = 0;   // multi-register frames failing the XOR check
        uint64_t notAligned = 0;       // windows starting with an even byte
        uint64_t notAlignedMulti = 0;  // multi-register frames with a value's bit 0 set
    };

    explicit StreamParser(SteadyClock clock = realSteadyClock());
    StreamParser(const StreamParser&) = delete;
    StreamParser& operator=(const StreamParser&) = delete;

    // Registration happens before parsing starts; no lock.
    void addSingleRegisterReadListener(SingleRegisterReadListener* listener);
    void addMultiRegisterReadListener(MultiRegisterReadListener* listener);

    // Held while a frame is found and copied out; whoever changes read-list
    // state takes it too, so a change never lands inside a frame. Listeners
    // that decode with shared state take it themselves.
    Spinlock& getNotificationSpinlock() { return notificationLock_; }

    // Moves up to kMaxFifoRead bytes from the FIFO into the working buffer;
    // returns how many.
    size_t readFifo(StreamFifo& fifo);

    // Consumes every complete frame in the working buffer and notifies the
    // listeners. With nothing new to look at it sleeps 1 ms instead (without
    // taking the lock), which paces the parse thread while the board is quiet.
    void parse();

    // Sets the read list that multi-register frames carry. Takes no lock: for
    // a caller already holding it. At most
    // kMaxReadList addresses (the frame header holds the count in 4 bits).
    void configureMultiRegisterParser(const std::vector<uint32_t>& addresses, uint8_t listId);
    // The same under the notification lock, for any other thread; returns
    // once every frame found before the change has been delivered, so no
    // frame of the previous list reaches a listener afterwards.
    void safeConfigureMultiRegisterParser(const std::vector<uint32_t>& addresses, uint8_t listId);

    uint8_t expectedHeader() const { return static_cast<uint8_t>(expectedHeader_.load(std::memory_order_relaxed)); }
    size_t bufferedBytes() const { return available_; }
    Counters counters() const { return counters_; }

private:
    enum class Found { Nothing, Single, Multi };
    // Scans to the next whole frame and copies it out; Nothing when the
    // buffer holds no complete frame. Runs under the notification lock.
    Found nextFrame();
    void deliver(Found found);

    void updateDataRate(uint64_t bytes);
    void advanceStream(uint64_t n);
    bool parseSingleRegister();
    // Checks a complete multi-register frame of any list, counting rejections.
    bool multiFrameIntact(const uint8_t* frame);
    void takeMultiRegister();
    void skipDamaged();

    // Whether a multi-register frame carries the configured list.
    bool isMultiHeader(const uint8_t* window) const;
    bool mayStartFrame(size_t offset) const;

    std::vector<SingleRegisterReadListener*> singleListeners_;
    std::vector<MultiRegisterReadListener*> multiListeners_;
    std::vector<uint32_t> multiAddresses_;
    // The header byte with kHeaderConfigured set once a list was configured:
    // before that no multi-register frame matches.
    static constexpr uint16_t kHeaderConfigured = 0x100;
    std::atomic<uint16_t> expectedHeader_{0};

    PeriodicReport report_;
    Counters counters_;

    std::vector<uint8_t> work_;
    size_t available_ = 0;
    size_t readPos_ = 0;
    bool newBytes_ = false;

    // The frame being delivered; only the parse thread touches them.
    Register singleResult_;
    std::vector<Register> multiResult_;
    uint32_t multiCounter_ = 0;
    // Frames found (counted under the lock) and delivered: a reconfiguration
    // waits for the delivery of those found before it.
    std::atomic<uint64_t> found_{0};
    std::atomic<uint64_t> delivered_{0};
    Spinlock notificationLock_;
};

}  // namespace torvex
