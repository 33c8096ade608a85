/*
 * Simulates the board in fixed steps that a Clock drives lazily. catchUp turns elapsed clock time
 * into owed steps, and each step advances TIME_LO and either a circuit design or a design program,
 * sending a read-back frame whenever the stream has one due. Host bytes arrive through receive and
 * are either collected as a boot image or assembled into messages, which apply turns into register
 * reads and writes. Writes to GLB_CTRL and READ_BACK_CFG run, halt, reset and configure streaming.
 * The boot line's rising edge clears the design, and its falling edge parses the image into a new
 * one.
 */
#include "sim/Board.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "sim/RegisterMap.h"

namespace torvex::sim {

namespace {
// A circuit's step may cost microseconds: look at the clock more often then.
constexpr uint64_t kStepsBetweenBudgetChecks = 256;
constexpr uint64_t kCircuitStepsBetweenBudgetChecks = 16;
}  // namespace

Board::Board(InStream& in, const Clock& clock)
    : in_(in), clock_(&clock), registers_(reg::kCount, 0), lastClockNs_(clock.nowNs()),
      onMessage_([this](const wire::HostMessage& m) { apply(m); }) {}

void Board::useClock(const Clock& clock) {
    // Steps owed under the old clock run first; re-basing lastClockNs_ afterwards keeps the switch
    // itself from adding backlog.
    catchUp();
    clock_ = &clock;
    lastClockNs_ = clock.nowNs();
}

uint64_t Board::catchUp() {
    int64_t now = clock_->nowNs();
    // A halted board still moves lastClockNs_, so time spent halted is never owed later; a clock
    // that goes backwards adds nothing.
    if (running_ && now > lastClockNs_) backlogNs_ += now - lastClockNs_;
    lastClockNs_ = now;
    // Only whole steps are due, and the remainder waits in backlogNs_. Example: 25'000 ns owed at
    // 10'000 ns a step gives 2 due and leaves 5'000.
    const uint64_t due = static_cast<uint64_t>(backlogNs_ / stepNs_);
    if (due == 0) return 0;
    const auto started = std::chrono::steady_clock::now();
    uint64_t done = 0;
    bool faulted = false;
    while (done < due && !faulted) {
        uint64_t batch = std::min<uint64_t>(
            due - done, circuit_ ? kCircuitStepsBetweenBudgetChecks : kStepsBetweenBudgetChecks);
        // done also counts the step that faulted, since the increment runs before the loop
        // condition is tested.
        for (uint64_t i = 0; i < batch && !faulted; ++i, ++done) faulted = !step();
        // The budget is checked between batches only, so one catch-up can overrun it by up to one
        // batch.
        if (std::chrono::steady_clock::now() - started >= kCatchUpBudget) break;
    }
    if (circuit_) {
        counters_.steppingSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        counters_.steppedSeconds += static_cast<double>(done) * static_cast<double>(stepNs_) * 1e-9;
    }
    // halt() inside step already zeroed the backlog.
    if (faulted) return 0;  // halted: nothing more is due
    backlogNs_ -= static_cast<int64_t>(done) * stepNs_;
    uint64_t left = due - done;
    // Under a real-time clock, the steps that did not fit are counted as skipped and dropped, and
    // only the sub-step remainder is kept; under any other clock they stay owed and are returned
    // so another call can run them.
    if (left > 0 && clock_->realTime()) {
        counters_.skippedSteps += left;
        backlogNs_ %= stepNs_;
        return 0;
    }
    return left;
}

std::optional<int64_t> Board::nextFrameDueNs() const {
    if (!running_ || !stream_.active()) return std::nullopt;
    // Backlog that is already owed brings the frame closer. Example: lastClockNs_ 1'000'000, 3
    // steps of 10'000 ns to the frame and 4'000 ns owed gives 1'026'000.
    return lastClockNs_ + int64_t{stream_.stepsToNextFrame()} * stepNs_ - backlogNs_;
}

bool Board::step() {
    if (circuit_) {
        // A circuit gets the step length in ticks and steps before the time moves; a program
        // design sees the time after the step.
        if (!circuit_->step(stepNs_ / reg::kNsPerTick)) {
            counters_.solverFault = true;
            bootError_ = "solver fault: " + circuit_->fault();
            halt();
            return false;
        }
        setTimeNs(timeNs_ + static_cast<uint64_t>(stepNs_));
    } else {
        setTimeNs(timeNs_ + static_cast<uint64_t>(stepNs_));
        program_.step(registers_, static_cast<double>(timeNs_) * 1e-9, static_cast<double>(stepNs_) * 1e-9);
    }
    ++counters_.steps;
    if (stream_.frameDue()) {
        if (circuit_)
            for (uint16_t address : stream_.addresses()) circuit_->refresh(address, registers_);
        send(stream_.nextFrame(registers_), counters_.framesSent, counters_.framesDropped);
    }
    return true;
}

uint32_t Board::readRegister(uint16_t address) {
    if (circuit_) circuit_->refresh(address, registers_);
    return registers_[address];
}

void Board::setTimeNs(uint64_t ns) {
    timeNs_ = ns;
    // TIME_LO holds whole ticks truncated to 32 bits, while timeNs_ keeps the full count.
    registers_[reg::TIME_LO] = static_cast<uint32_t>(ns / reg::kNsPerTick);
}

void Board::send(std::span<const uint8_t> block, uint64_t& sent, uint64_t& dropped) {
    // Without a host connection, a block counts neither as sent nor as dropped.
    if (!in_.connected()) return;  // nobody on the USB side
    if (in_.send(block))
        ++sent;
    else
        ++dropped;
}

void Board::receive(std::span<const uint8_t> bytes) {
    if (bootMode_) {
        image_.append(bytes);
        return;
    }
    if (tapOn_ && !tap_.push(bytes)) counters_.tapDropped += bytes.size();
    messages_.feed(bytes, onMessage_);
}

void Board::apply(const wire::HostMessage& message) {
    if (!hasDesign_) {
        ++counters_.ignoredMessages;
        return;
    }
    if (message.command == wire::Command::Write) {
        if (message.address != reg::TIME_LO) write(message.address, message.value);  // read-only
    } else {
        answerRead(message.address);
    }
}

void Board::answerRead(uint16_t address) {
    auto frame = wire::readBackFrame(address, readRegister(address));
    send(frame, counters_.readsAnswered, counters_.readsDropped);
}

void Board::write(uint16_t address, uint32_t value) {
    // The value is stored before it is acted on, so GLB_CTRL reads back as written even for values
    // other than kRun and kReset.
    registers_[address] = value;
    if (address == reg::GLB_CTRL) {
        if (value == reg::kRun) {
            run();
        } else {
            if (value == reg::kReset) resetTimeAndStream();
            halt();
        }
    } else if (address == reg::READ_BACK_CFG) {
        if (value & reg::kStreamOn)
            stream_.start(value, registers_);
        else
            stream_.stop();
    } else if (circuit_) {
        circuit_->written(address, registers_);
    }
}

void Board::driveRegister(uint16_t address, uint32_t value) {
    // The tick count is scaled back to nanoseconds, so any sub-tick part of timeNs_ is lost.
    if (address == reg::TIME_LO)
        setTimeNs(uint64_t{value} * reg::kNsPerTick);
    else
        write(address, value);
}

void Board::run() {
    // A repeated kRun returns here and keeps the backlog already owed.
    if (running_) return;
    running_ = true;
    lastClockNs_ = clock_->nowNs();
    backlogNs_ = 0;
}

void Board::halt() {
    running_ = false;
    backlogNs_ = 0;
}

void Board::resetTimeAndStream() {
    setTimeNs(0);
    stream_.reset();
    if (circuit_) circuit_->restart();
}

void Board::setBootLine(bool high) {
    if (high == bootLine_) return;
    bootLine_ = high;
    if (high)
        enterBootMode();
    else if (bootMode_)
        finishBoot();
}

void Board::enterBootMode() {
    halt();
    stream_.reset();
    hasDesign_ = false;
    program_ = DesignProgram();
    circuit_.reset();
    counters_.imageSize = 0;
    messages_.dropPartial();
    image_.begin();
    bootMode_ = true;
}

void Board::finishBoot() {
    bootMode_ = false;
    ImageReceiver::Result image = image_.finish();
    DesignProgram program;
    std::unique_ptr<CircuitDesign> circuit;
    // The image's leading magic selects a circuit design; anything else is parsed as a program.
    // Either path may throw invalid_argument, which makes the boot fail.
    if (image.accepted) {
        try {
            const std::string_view text(reinterpret_cast<const char*>(image.design.data()), image.design.size());
            if (text.starts_with(solver::kImageMagic))
                circuit = std::make_unique<CircuitDesign>(image.design);
            else
                program = DesignProgram::parse(image.design);
        } catch (const std::invalid_argument& e) {
            image.accepted = false;
            image.error = e.what();
        }
    }
    // enterBootMode already cleared the design, so a failed boot leaves the board without one and
    // hasDesign_ false.
    if (!image.accepted) {
        ++counters_.bootFailures;
        bootError_ = std::move(image.error);
        return;
    }
    program_ = std::move(program);
    circuit_ = std::move(circuit);
    std::fill(registers_.begin(), registers_.end(), 0);
    resetTimeAndStream();
    counters_.steppingSeconds = counters_.steppedSeconds = 0;
    counters_.solverFault = false;
    if (circuit_) {
        // A circuit's own step length replaces stepNs_ only when it is positive, and it stays in
        // force for later designs.
        if (circuit_->stepNs() > 0) stepNs_ = circuit_->stepNs();
        circuit_->boot(registers_);
    }
    hasDesign_ = true;
    counters_.imageSize = image.design.size();
    ++counters_.bootCount;
    bootError_.clear();
}

void Board::setTap(bool on) {
    tapOn_ = on;
    if (!on) tap_.clear();
}

}  // namespace torvex::sim
