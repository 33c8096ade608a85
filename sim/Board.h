#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/ByteQueue.h"
#include "sim/Clock.h"
#include "sim/DesignProgram.h"
#include "sim/ImageReceiver.h"
#include "sim/InStream.h"
#include "sim/MessageAssembler.h"
#include "sim/ReadBackStream.h"
#include "sim/WireFormat.h"

namespace torvex::sim {

struct BoardCounters {
    uint64_t bootCount = 0;
    uint64_t bootFailures = 0;
    uint64_t imageSize = 0;
    uint64_t ignoredMessages = 0;
    uint64_t readsAnswered = 0;
    uint64_t readsDropped = 0;
    uint64_t framesSent = 0;
    uint64_t framesDropped = 0;
    uint64_t steps = 0;
    uint64_t skippedSteps = 0;
    uint64_t tapDropped = 0;
};

// The virtual board: its registers, boot mode, the simulation it steps while
// running, and the read-back stream. Steps are made lazily: whoever touches
// the board first catches it up with its clock, so frames appear when the
// host polls, as many as fell due. Not thread-safe; its bridge locks.
class Board {
public:
    static constexpr int64_t kDefaultStepNs = 10'000;
    // Most steps one catch-up runs: about 20 ms of work, keeping the bridge's
    // lock short.
    static constexpr uint64_t kMaxStepsPerCatchUp = uint64_t{1} << 20;
    static constexpr size_t kTapLimit = size_t{64} << 20;

    Board(InStream& in, const Clock& clock);

    // Catches up with the old clock, then follows the new one from its now.
    void useClock(const Clock& clock);
    const Clock& clock() const { return *clock_; }
    void setStepNs(int64_t ns) { stepNs_ = ns; }
    int64_t stepNs() const { return stepNs_; }

    // Runs at most maxSteps of the steps due by the clock; returns how many
    // are still due. A board behind a real-time clock drops what it could
    // not run (it falls behind the wall clock), so it returns 0 then.
    uint64_t catchUp(uint64_t maxSteps = kMaxStepsPerCatchUp);

    // OUT pipe bytes: the image in boot mode, register messages otherwise.
    void receive(std::span<const uint8_t> bytes);
    void dropPartialMessage() { messages_.dropPartial(); }
    // GPIO 0: rising enters boot mode, falling ends it.
    void setBootLine(bool high);

    uint32_t readRegister(uint16_t address) const { return registers_[address]; }
    // From outside: as a host write, except that TIME_LO sets the time.
    void driveRegister(uint16_t address, uint32_t value);

    void setTap(bool on);
    size_t takeTapped(std::span<uint8_t> dst) { return tap_.take(dst); }

    bool running() const { return running_; }
    bool streaming() const { return stream_.active(); }
    bool bootLine() const { return bootLine_; }
    bool inBootMode() const { return bootMode_; }
    bool hasDesign() const { return hasDesign_; }
    size_t designLines() const { return program_.lines(); }
    const std::string& bootError() const { return bootError_; }
    const BoardCounters& counters() const { return counters_; }
    uint64_t messages() const { return messages_.valid(); }
    uint64_t badMessages() const { return messages_.skipped(); }

private:
    void apply(const wire::HostMessage& message);
    void answerRead(uint16_t address);
    void write(uint16_t address, uint32_t value);
    void run();
    void halt();
    void resetTimeAndStream();
    void setTimeNs(uint64_t ns);
    void step();
    void send(std::span<const uint8_t> block, uint64_t& sent, uint64_t& dropped);
    void enterBootMode();
    void finishBoot();

    InStream& in_;
    const Clock* clock_;
    std::vector<uint32_t> registers_;
    int64_t stepNs_ = kDefaultStepNs;
    uint64_t timeNs_ = 0;
    int64_t lastClockNs_ = 0;
    int64_t backlogNs_ = 0;
    bool running_ = false;
    bool bootLine_ = false;
    bool bootMode_ = false;
    bool hasDesign_ = false;
    MessageAssembler messages_;
    MessageAssembler::Handler onMessage_;
    ImageReceiver image_;
    DesignProgram program_;
    ReadBackStream stream_;
    bool tapOn_ = false;
    ByteQueue tap_{kTapLimit};
    std::string bootError_;
    BoardCounters counters_;
};

}  // namespace torvex::sim
