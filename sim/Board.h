#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/ByteQueue.h"
#include "sim/CircuitDesign.h"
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
    // Circuit designs: wall time spent stepping and the simulated time it
    // covered, since boot.
    double steppingSeconds = 0;
    double steppedSeconds = 0;
    bool solverFault = false;
};

// The virtual board: its registers, boot mode, the simulation it steps while
// running, and the read-back stream. Steps are made lazily: whoever touches
// the board first catches it up with its clock, so frames appear when the
// host polls, as many as fell due. Not thread-safe; its bridge locks.
class Board {
public:
    static constexpr int64_t kDefaultStepNs = 10'000;
    // Longest one catch-up works, so that the bridge's lock is never held
    // for long whatever the design costs per step.
    static constexpr std::chrono::milliseconds kCatchUpBudget{5};
    static constexpr size_t kTapLimit = size_t{64} << 20;

    Board(InStream& in, const Clock& clock);

    // Catches up with the old clock, then follows the new one from its now.
    void useClock(const Clock& clock);
    const Clock& clock() const { return *clock_; }
    void setStepNs(int64_t ns) { stepNs_ = ns; }
    int64_t stepNs() const { return stepNs_; }

    // Runs the steps due by the clock, for at most kCatchUpBudget; returns
    // how many are still due. A board behind a real-time clock drops what it
    // could not run (it falls behind the wall clock), so it returns 0 then.
    uint64_t catchUp();

    // Clock time at which the next stream frame falls due, when the board
    // runs and streams; std::nullopt otherwise. Valid until the board changes.
    std::optional<int64_t> nextFrameDueNs() const;

    // OUT pipe bytes: the image in boot mode, register messages otherwise.
    void receive(std::span<const uint8_t> bytes);
    void dropPartialMessage() { messages_.dropPartial(); }
    // GPIO 0: rising enters boot mode, falling ends it.
    void setBootLine(bool high);

    // Probes of a circuit design are encoded on the way out.
    uint32_t readRegister(uint16_t address);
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
    // The circuit a TVXSIM2 design runs, or nullptr.
    const CircuitDesign* circuit() const { return circuit_.get(); }
    // Wall time per simulated time while stepping a circuit design, since
    // boot: above 1 the board cannot keep real time.
    double solverLoad() const {
        return counters_.steppedSeconds > 0 ? counters_.steppingSeconds / counters_.steppedSeconds : 0;
    }
    double circuitCount(uint64_t solver::SolverCounters::*field) const {
        return circuit_ ? static_cast<double>(circuit_->solverCounters().*field) : 0;
    }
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
    // False when the design faulted and the board halted.
    bool step();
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
    std::unique_ptr<CircuitDesign> circuit_;
    ReadBackStream stream_;
    bool tapOn_ = false;
    ByteQueue tap_{kTapLimit};
    std::string bootError_;
    BoardCounters counters_;
};

}  // namespace torvex::sim
