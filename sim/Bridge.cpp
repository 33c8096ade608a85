/*
 * Connects one Board to two callers and serialises both under mutex_. A driver side makes FT_*
 * calls, and a control side gets tvsim status codes. The driver opens the board with a handle and
 * writes OUT pipe bytes into board_.receive. It reads IN bytes from in_ through overlapped reads,
 * which queueRead queues and readResult completes in queue order, possibly blocking in
 * waitForData. Because the board only steps when touched, calls that observe or change it first
 * call board_.catchUp, and events that may produce bytes notify dataReady_ so a waiting read looks
 * again. The control side sets fault knobs, reads named stats, drives registers and switches
 * between a steady and a manual clock.
 */
#include "sim/Bridge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "torvexsim/tvsim.h"

namespace torvex::sim {

using solver::SolverCounters;

namespace {

// Marks an FT_OVERLAPPED this library initialised (Internal[0]); Internal[1]
// holds the handle it belongs to.
constexpr uint64_t kOverlappedMark = 0x7456534f564c5031;  // "tVSOVLP1"

// enableGpio rejects any mask that names a bit outside kGpioLines; of those lines, only kBootLine
// reaches the board.
constexpr uint32_t kGpioLines = 0x3;
constexpr uint32_t kBootLine = 0x1;

bool isRate(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }
// Count knobs take finite, non-negative whole values no larger than this bound before setFault
// converts them to uint64_t.
bool isCount(double v) { return std::isfinite(v) && v >= 0 && v <= 9007199254740992.0 && v == std::floor(v); }

}  // namespace

Bridge::Bridge(std::string serial, uint32_t attachNumber)
    : serial_(std::move(serial)), attachNumber_(attachNumber) {}

uint64_t Bridge::openHandle() {
    std::lock_guard lock(mutex_);
    return open_ ? handle_ : 0;
}

// A detached bridge answers FT_IO_ERROR before any handle check. Callers test the result as a
// boolean, relying on FT_OK being zero.
FT_STATUS Bridge::check(uint64_t handle) const {
    if (detached_) return FT_IO_ERROR;
    if (!open_ || handle != handle_) return FT_INVALID_HANDLE;
    return FT_OK;
}

// ---- driver side ----

FT_STATUS Bridge::open(uint64_t handle) {
    std::lock_guard lock(mutex_);
    // The order fixes the status: not found when detached, then an armed refusal, and only then
    // busy for a second open.
    if (detached_) return FT_DEVICE_NOT_FOUND;
    if (refuseStatus_ != FT_OK) return refuseStatus_;
    if (open_) return FT_DEVICE_BUSY;
    // Owed steps run first, before in_ is marked connected.
    board_.catchUp();
    open_ = true;
    handle_ = handle;
    in_.setConnected(true);
    return FT_OK;
}

FT_STATUS Bridge::close(uint64_t handle) {
    std::lock_guard lock(mutex_);
    if (!open_ || handle != handle_) return FT_INVALID_HANDLE;
    // Owed steps run while in_ is still marked connected. Then the queued reads, the IN bytes and
    // any half message are dropped, and a waiter wakes to find its handle invalid.
    board_.catchUp();
    open_ = false;
    handle_ = 0;
    reads_.clear();
    in_.clear();
    in_.setConnected(false);
    board_.dropPartialMessage();
    dataReady_.notify_all();
    return FT_OK;
}

FT_STATUS Bridge::enableGpio(uint64_t handle, uint32_t mask, uint32_t direction) {
    std::lock_guard lock(mutex_);
    if (FT_STATUS s = check(handle)) return s;
    if (mask & ~kGpioLines) return FT_INVALID_PARAMETER;
    // Bits in mask take their direction from direction, and other bits keep theirs. Example:
    // outputs 0x1, mask 0x2 and direction 0x2 give 0x3.
    gpioOutputs_ = (gpioOutputs_ & ~mask) | (direction & mask);
    return FT_OK;
}

FT_STATUS Bridge::writeGpio(uint64_t handle, uint32_t mask, uint32_t data) {
    std::lock_guard lock(mutex_);
    if (FT_STATUS s = check(handle)) return s;
    // Only lines already enabled as outputs may be written.
    if (mask & ~gpioOutputs_) return FT_INVALID_PARAMETER;
    // Owed steps run under the current design before a boot line edge can clear or replace it.
    board_.catchUp();
    if (mask & kBootLine) board_.setBootLine(data & kBootLine);
    return FT_OK;
}

FT_STATUS Bridge::setPipeTimeout(uint64_t handle, uint8_t pipe, uint32_t timeoutMs) {
    std::lock_guard lock(mutex_);
    if (FT_STATUS s = check(handle)) return s;
    // Only the IN timeout is kept; a value of 0 makes waitForData wait with no deadline.
    if (pipe == FT_PIPE_IN)
        inTimeoutMs_ = timeoutMs;
    else if (pipe != FT_PIPE_OUT)  // writes never wait: nothing to keep
        return FT_INVALID_PARAMETER;
    return FT_OK;
}

FT_STATUS Bridge::initializeOverlapped(uint64_t handle, FT_OVERLAPPED* overlapped) {
    std::lock_guard lock(mutex_);
    if (FT_STATUS s = check(handle)) return s;
    // An overlapped that a queued read still uses cannot be reinitialised. Initialising stamps the
    // mark and handle that queueRead checks.
    if (!overlapped || findRead(overlapped) != reads_.end()) return FT_INVALID_PARAMETER;
    *overlapped = FT_OVERLAPPED{{kOverlappedMark, handle, 0, 0}};
    return FT_OK;
}

std::deque<Bridge::QueuedRead>::iterator Bridge::findRead(const FT_OVERLAPPED* overlapped) {
    return std::find_if(reads_.begin(), reads_.end(),
                        [&](const QueuedRead& r) { return r.overlapped == overlapped; });
}

FT_STATUS Bridge::queueRead(uint64_t handle, uint8_t pipe, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                            FT_OVERLAPPED* overlapped) {
    std::lock_guard lock(mutex_);
    if (FT_STATUS s = check(handle)) return s;
    if (pipe != FT_PIPE_IN || !buffer || length == 0 || !overlapped) return FT_INVALID_PARAMETER;
    // Only overlapped structures initialised for this same handle are accepted.
    if (overlapped->Internal[0] != kOverlappedMark || overlapped->Internal[1] != handle) return FT_INVALID_PARAMETER;
    // Each overlapped has at most one read in flight, and at most kMaxQueuedReads are queued.
    if (findRead(overlapped) != reads_.end() || reads_.size() >= kMaxQueuedReads) return FT_INVALID_PARAMETER;
    if (transferred) *transferred = 0;
    reads_.push_back({overlapped, buffer, length});
    // A read never completes here, even with bytes waiting; readResult completes it.
    return FT_IO_PENDING;
}

// Precondition: the read to complete is reads_.front(). It takes as many IN bytes as its buffer
// holds, possibly none.
FT_STATUS Bridge::complete(uint32_t* transferred, FT_STATUS status) {
    QueuedRead read = reads_.front();
    reads_.pop_front();
    *transferred = static_cast<uint32_t>(in_.take({read.buffer, read.length}));
    return status;
}

FT_STATUS Bridge::readResult(uint64_t handle, FT_OVERLAPPED* overlapped, uint32_t* transferred, bool wait) {
    std::unique_lock lock(mutex_);
    if (FT_STATUS s = check(handle)) return s;
    if (!overlapped || !transferred) return FT_INVALID_PARAMETER;
    auto read = findRead(overlapped);
    if (read == reads_.end()) return FT_INVALID_PARAMETER;
    // Only the oldest read can complete; a later one stays pending whatever bytes are queued.
    if (read != reads_.begin()) return FT_IO_PENDING;  // reads complete in queue order
    // The fault is drawn before catching up and before looking at in_, so a timeout fault fires
    // even when bytes are ready, and complete still hands over what fits.
    bool timedOut = faults_.nextReadTimesOut();
    board_.catchUp();
    if (in_.size() > 0 || timedOut) return complete(transferred, timedOut ? FT_TIMEOUT : FT_OK);
    // A poll without waiting leaves the read queued.
    if (!wait) return FT_IO_PENDING;
    return waitForData(lock, handle, overlapped, transferred);
}

FT_STATUS Bridge::waitForData(std::unique_lock<std::mutex>& lock, uint64_t handle, FT_OVERLAPPED* overlapped,
                              uint32_t* transferred) {
    using namespace std::chrono;
    // inTimeoutMs_ is read once, so changing the timeout does not affect a wait already under way.
    const bool limited = inTimeoutMs_ > 0;
    const auto deadline = steady_clock::now() + milliseconds(inTimeoutMs_);
    for (;;) {
        const auto look = nextLook();
        // Wakes on a notify, at the next look or at the deadline, whichever comes first; a
        // spurious wakeup just runs the checks again.
        dataReady_.wait_until(lock, limited ? std::min(deadline, look) : look);
        // Rechecking after each wake lets close or detach end the wait with their own status.
        if (FT_STATUS s = check(handle)) return s;
        if (reads_.empty() || reads_.front().overlapped != overlapped) return FT_INVALID_PARAMETER;  // aborted
        board_.catchUp();
        if (in_.size() > 0) return complete(transferred, FT_OK);
        // A timed-out wait still dequeues the read, with nothing transferred since in_ was just
        // found empty.
        if (limited && steady_clock::now() >= deadline) return complete(transferred, FT_TIMEOUT);
    }
}

// Bytes appear with an event (a host message answered, bytes injected, a
// manual clock moved: each notifies dataReady_) or with time: a frame falling
// due, and a running board's steps, which are only made when someone looks.
// A board paced by the steady clock is looked at when its next frame is due
// and, while it runs, at least every kRunningLook so that each catch-up stays
// within its budget; a stopped board is left alone.
std::chrono::steady_clock::time_point Bridge::nextLook() const {
    using namespace std::chrono;
    // Without either, only an event brings bytes; the hour merely keeps the
    // time arithmetic far from its limits.
    if (!board_.clock().realTime() || !board_.running()) return steady_clock::now() + hours(1);
    auto look = steady_clock::now() + kRunningLook;
    // The steady clock's nanoseconds are the board's clock here.
    if (auto due = board_.nextFrameDueNs()) look = std::min(look, steady_clock::time_point(nanoseconds(*due)));
    return look;
}

FT_STATUS Bridge::write(uint64_t handle, uint8_t pipe, const uint8_t* buffer, uint32_t length, uint32_t* transferred) {
    std::lock_guard lock(mutex_);
    if (FT_STATUS s = check(handle)) return s;
    // A zero-length write may pass a null buffer, and it returns before catch-up and fault
    // injection.
    if (pipe != FT_PIPE_OUT || (!buffer && length > 0) || !transferred) return FT_INVALID_PARAMETER;
    *transferred = 0;
    if (length == 0) return FT_OK;
    board_.catchUp();
    // One fault is drawn per non-empty write. A timeout delivers nothing to the board, and a short
    // write delivers only the first half rounded down, e.g. 7 bytes become 3.
    switch (faults_.nextWrite()) {
    case FaultInjector::WriteFault::Timeout:
        return FT_TIMEOUT;
    case FaultInjector::WriteFault::Short:
        length /= 2;
        break;
    case FaultInjector::WriteFault::None:
        break;
    }
    board_.receive({buffer, length});
    *transferred = length;
    // An answer, or a board that now runs or streams: a waiting read looks again.
    dataReady_.notify_all();
    return FT_OK;
}

FT_STATUS Bridge::abortPipe(uint64_t handle, uint8_t pipe) { return clearPipe(handle, pipe, PipeClear::Abort); }

FT_STATUS Bridge::flushPipe(uint64_t handle, uint8_t pipe) { return clearPipe(handle, pipe, PipeClear::Flush); }

FT_STATUS Bridge::clearPipe(uint64_t handle, uint8_t pipe, PipeClear how) {
    std::lock_guard lock(mutex_);
    if (FT_STATUS s = check(handle)) return s;
    if (pipe == FT_PIPE_OUT) {
        board_.dropPartialMessage();  // abort and flush alike
    } else if (pipe == FT_PIPE_IN && how == PipeClear::Abort) {
        // Abort drops every queued read; a waiter wakes, finds its read gone and returns
        // FT_INVALID_PARAMETER.
        reads_.clear();
        dataReady_.notify_all();
    } else if (pipe == FT_PIPE_IN) {
        // Catching up first means that bytes already owed are flushed with the rest instead of
        // appearing right after.
        board_.catchUp();
        in_.clear();
    } else {
        return FT_INVALID_PARAMETER;
    }
    return FT_OK;
}

// ---- control side ----

void Bridge::detach() {
    std::lock_guard lock(mutex_);
    // A waiter wakes and gets FT_IO_ERROR from check.
    detached_ = true;
    dataReady_.notify_all();
}

void Bridge::refuseOpen(uint32_t status) {
    std::lock_guard lock(mutex_);
    // Only open checks this, so an open handle is unaffected; FT_OK lifts the refusal.
    refuseStatus_ = status;
}

void Bridge::setStepNs(int64_t ns) {
    std::lock_guard lock(mutex_);
    // Steps owed at the old length run first, so the new length applies only from now on.
    board_.catchUp();
    board_.setStepNs(ns);
    dataReady_.notify_all();
}

int Bridge::setFault(std::string_view name, double v) {
    using Setter = bool (*)(Bridge&, double);
    // Each setter applies its value only when it passes validation, and the comma expression turns
    // an applied setter into true. The tap knob takes exactly 0 or 1.
    static constexpr std::pair<std::string_view, Setter> knobs[] = {
        {"corrupt_rate", [](Bridge& b, double v) { return isRate(v) && (b.faults_.setCorruptRate(v), true); }},
        {"drop_rate", [](Bridge& b, double v) { return isRate(v) && (b.faults_.setDropRate(v), true); }},
        {"garbage_rate", [](Bridge& b, double v) { return isRate(v) && (b.faults_.setGarbageRate(v), true); }},
        {"short_write_every",
         [](Bridge& b, double v) { return isCount(v) && (b.faults_.setShortWriteEvery(uint64_t(v)), true); }},
        {"timeout_every",
         [](Bridge& b, double v) { return isCount(v) && (b.faults_.setTimeoutEvery(uint64_t(v)), true); }},
        {"seed", [](Bridge& b, double v) { return isCount(v) && (b.faults_.setSeed(uint64_t(v)), true); }},
        {"tap", [](Bridge& b, double v) { return (v == 0 || v == 1) && (b.board_.setTap(v == 1), true); }},
    };
    // The name is matched before locking, so an unknown name never takes mutex_.
    for (const auto& [knob, set] : knobs) {
        if (knob != name) continue;
        std::lock_guard lock(mutex_);
        return set(*this, v) ? TVSIM_OK : TVSIM_E_ARGUMENT;
    }
    return TVSIM_E_UNKNOWN_NAME;
}

uint32_t Bridge::readRegister(uint16_t address) {
    std::lock_guard lock(mutex_);
    // Catching up first makes the value reflect the clock's current time.
    board_.catchUp();
    return board_.readRegister(address);
}

void Bridge::driveRegister(uint16_t address, uint32_t value) {
    std::lock_guard lock(mutex_);
    board_.catchUp();
    board_.driveRegister(address, value);
    // A driven register can start the board or the stream, so a waiting read looks again.
    dataReady_.notify_all();
}

int Bridge::stat(std::string_view name, double& value) {
    using Reader = double (*)(const Bridge&);
    static constexpr std::pair<std::string_view, Reader> stats[] = {
        {"boot_count", [](const Bridge& b) { return double(b.board_.counters().bootCount); }},
        {"boot_failures", [](const Bridge& b) { return double(b.board_.counters().bootFailures); }},
        {"image_size", [](const Bridge& b) { return double(b.board_.counters().imageSize); }},
        {"messages", [](const Bridge& b) { return double(b.board_.messages()); }},
        {"bad_messages", [](const Bridge& b) { return double(b.board_.badMessages()); }},
        {"ignored_messages", [](const Bridge& b) { return double(b.board_.counters().ignoredMessages); }},
        {"reads_answered", [](const Bridge& b) { return double(b.board_.counters().readsAnswered); }},
        {"reads_dropped", [](const Bridge& b) { return double(b.board_.counters().readsDropped); }},
        {"frames_sent", [](const Bridge& b) { return double(b.board_.counters().framesSent); }},
        {"frames_dropped", [](const Bridge& b) { return double(b.board_.counters().framesDropped); }},
        {"running", [](const Bridge& b) { return double(b.board_.running()); }},
        {"streaming", [](const Bridge& b) { return double(b.board_.streaming()); }},
        {"boot_line", [](const Bridge& b) { return double(b.board_.bootLine()); }},
        {"boot_mode", [](const Bridge& b) { return double(b.board_.inBootMode()); }},
        {"open", [](const Bridge& b) { return double(b.open_); }},
        {"steps", [](const Bridge& b) { return double(b.board_.counters().steps); }},
        {"skipped_steps", [](const Bridge& b) { return double(b.board_.counters().skippedSteps); }},
        {"queued_bytes", [](const Bridge& b) { return double(b.in_.size()); }},
        {"design_lines", [](const Bridge& b) { return double(b.board_.designLines()); }},
        {"tap_dropped", [](const Bridge& b) { return double(b.board_.counters().tapDropped); }},
        {"solver_load", [](const Bridge& b) { return b.board_.solverLoad(); }},
        {"topology_cache_misses", [](const Bridge& b) { return b.board_.circuitCount(&SolverCounters::topologyCacheMisses); }},
        {"diode_iteration_limit", [](const Bridge& b) { return b.board_.circuitCount(&SolverCounters::diodeIterationLimit); }},
        {"rejected_writes", [](const Bridge& b) { return b.board_.circuit() ? double(b.board_.circuit()->rejectedWrites()) : 0.0; }},
        {"solver_fault", [](const Bridge& b) { return double(b.board_.counters().solverFault); }},
        {"corrupted_bytes", [](const Bridge& b) { return double(b.faults_.counts().corruptedBytes); }},
        {"dropped_words", [](const Bridge& b) { return double(b.faults_.counts().droppedWords); }},
        {"garbage_words", [](const Bridge& b) { return double(b.faults_.counts().garbageWords); }},
        {"short_writes", [](const Bridge& b) { return double(b.faults_.counts().shortWrites); }},
        {"timed_out_writes", [](const Bridge& b) { return double(b.faults_.counts().timedOutWrites); }},
        {"timed_out_reads", [](const Bridge& b) { return double(b.faults_.counts().timedOutReads); }},
    };
    for (const auto& [statName, read] : stats) {
        if (statName != name) continue;
        std::lock_guard lock(mutex_);
        // Every stat is read after catching up, so the step and frame counts include all that time
        // has made due.
        board_.catchUp();
        value = read(*this);
        return TVSIM_OK;
    }
    return TVSIM_E_UNKNOWN_NAME;
}

int Bridge::inject(std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    board_.catchUp();  // after what the board has already sent
    // A refused injection wakes nobody.
    if (!in_.inject(bytes)) return TVSIM_E_FULL;
    dataReady_.notify_all();
    return TVSIM_OK;
}

size_t Bridge::tap(std::span<uint8_t> dst) {
    std::lock_guard lock(mutex_);
    // Tapped bytes come from host writes, not from steps, so no catch-up is needed.
    return board_.takeTapped(dst);
}

void Bridge::useManualClock(bool manual) {
    std::lock_guard lock(mutex_);
    const Clock& wanted = manual ? static_cast<const Clock&>(manualClock_) : steadyClock_;
    // Asking for the clock already in use changes nothing, so lastClockNs_ is not re-based.
    if (&board_.clock() != &wanted) board_.useClock(wanted);
    dataReady_.notify_all();
}

int Bridge::advanceClock(int64_t ns) {
    std::unique_lock lock(mutex_);
    // Returns TVSIM_E_STATE unless the manual clock drives the board.
    if (&board_.clock() != &manualClock_) return TVSIM_E_STATE;
    manualClock_.advance(ns);
    // Far ahead, in slices of work with the lock released between them, so
    // the host's threads are not shut out meanwhile.
    while (board_.catchUp() > 0) {
        // Each slice is bounded by kCatchUpBudget, and waiters are woken so they can take frames
        // already made. The loop ends once nothing is due, including after a fault.
        dataReady_.notify_all();
        lock.unlock();
        lock.lock();
    }
    dataReady_.notify_all();
    return TVSIM_OK;
}

std::string Bridge::bootError() {
    std::lock_guard lock(mutex_);
    return board_.bootError();
}

}  // namespace torvex::sim
