/*
 * Feeds frames from the board's parse thread into a FrameRing and records how the capture ends.
 * take() unwraps the board's 32-bit frame counter and records gaps. Without a trigger it emits
 * every frame and counts them toward an optional limit; with a trigger it routes each frame
 * through a TriggerGate that releases the pre-trigger, trigger and post frames. A consumer polls
 * waitForFrames, which also runs the board probe, then reads the ring and drains the gap and
 * trigger lists under a spinlock the parse thread also takes. state_ changes only once, from
 * Capturing to the first ending reason.
 */
#include "capture/FrameCapture.h"

#include <algorithm>
#include <thread>

namespace torvex {

namespace {

// How long a waiting reader sleeps between looks at the ring: short against
// any ring worth having, long enough to cost no CPU.
constexpr std::chrono::microseconds kPollInterval{500};

// Moves up to max records off the front, oldest first; a max of 0 or an empty deque returns an
// empty vector and changes nothing.
template <class Record>
std::vector<Record> takeFront(std::deque<Record>& records, size_t max) {
    const size_t n = std::min(max, records.size());
    std::vector<Record> taken(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(n));
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(n));
    return taken;
}

}  // namespace

std::string captureEndText(CaptureState state) {
    switch (state) {
        case CaptureState::Capturing:
            return "capture is running";
        case CaptureState::Complete:
            return "capture complete";
        case CaptureState::ReadListChanged:
            return "capture ended: the read list was changed";
        case CaptureState::BoardStopped:
            return "capture ended: the board was stopped";
        case CaptureState::BoardPaused:
            return "capture ended: the board was paused";
        case CaptureState::Unplugged:
            return "capture ended: board disconnected";
        case CaptureState::DeviceClosed:
            return "capture ended: the device was closed";
        case CaptureState::DesignLoaded:
            return "capture ended: a design was loaded";
        case CaptureState::WriteFailed:
            return "capture ended: the log file could not be written";
    }
    // Reached only for a value outside the listed enumerators.
    return "capture ended";
}

FrameCapture::FrameCapture(std::vector<std::string> names, const Options& options)
    : names_(std::move(names)), ring_(options.ringFrames, names_.size()), limit_(options.frames) {
    // Without a trigger no gate exists and take() emits every frame; the gate gets the frame width
    // so it can copy the frames it holds back.
    if (options.trigger) gate_.emplace(*options.trigger, names_.size());
}

void FrameCapture::take(const TimedMultiSignalSample& sample) {
    // Once state_ leaves 0 the capture has ended, and every later frame is dropped without being
    // counted.
    if (sample.values.size() != width() || state_.load(std::memory_order_relaxed) != 0) return;

    // The board numbers frames modulo 2^32; the difference to the last one
    // tells how many never arrived. Counts start at the board's number of
    // the first frame taken.
    const uint32_t step = first_ ? 0 : sample.frameCounter - lastCounter_;
    // The subtraction is unsigned 32-bit, so a wrap still works: last 0xFFFFFFFF and new 1 give
    // step 2, count_ grows by 2, and one frame is recorded as missing. A repeated counter gives
    // step 0 and leaves count_ as it was.
    count_ = first_ ? sample.frameCounter : count_ + step;
    first_ = false;
    lastCounter_ = sample.frameCounter;
    const CapturedFrame frame{sample.time, count_, sample.values.data()};
    // A gap record carries the first frame after the gap; step 1 means the frames are consecutive,
    // so nothing is recorded.
    if (step > 1) recordGap(frame, step - 1);

    if (!gate_) {
        emit(frame);
        // offered_ counts every frame passed to emit, including frames a full ring dropped, so the
        // limit ends the capture after that many frames have arrived, not after that many were
        // stored.
        if (limit_ != 0 && ++offered_ >= limit_) end(CaptureState::Complete);
        return;
    }
    const TriggerGate::Verdict verdict = gate_->offer(frame);
    if (verdict.fired) {
        {
            // The trigger record is added under the same lock that takeTriggers uses, before any
            // held frame is emitted.
            std::lock_guard<Spinlock> guard(recordsLock_);
            triggers_.push_back({frame.time, frame.count});
        }
        triggerCount_.fetch_add(1, std::memory_order_relaxed);
        // Held frames enter the ring before the trigger frame, so the ring stays in count order.
        gate_->takePreTrigger([this](const CapturedFrame& held) { emit(held); });
    }
    if (verdict.keep) emit(frame);
    // The capture ends only after the last post frame has been emitted, so that frame still
    // reaches the ring.
    if (verdict.finished) end(CaptureState::Complete);
}

void FrameCapture::emit(const CapturedFrame& frame) {
    if (ring_.push(frame.time, frame.count, frame.values)) {
        frames_.fetch_add(1, std::memory_order_relaxed);
    } else {
        overflowed_.fetch_add(1, std::memory_order_relaxed);
    }
}

void FrameCapture::recordGap(const CapturedFrame& frame, uint64_t missing) {
    missed_.fetch_add(missing, std::memory_order_relaxed);
    gapCount_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<Spinlock> guard(recordsLock_);
    if (gaps_.size() < kMaxKeptGaps) gaps_.push_back({frame.time, frame.count, missing});
}

void FrameCapture::end(CaptureState state) {
    int capturing = 0;
    // The exchange succeeds only from 0, so a later Unplugged from checkBoard cannot replace
    // Complete.
    state_.compare_exchange_strong(capturing, static_cast<int>(state), std::memory_order_acq_rel);
}

FrameCapture::Totals FrameCapture::totals() const {
    return Totals{frames_.load(), overflowed_.load(), missed_.load(), gapCount_.load(), triggerCount_.load()};
}

void FrameCapture::setBoardProbe(std::function<bool()> boardGone) {
    // The mutex keeps this call from replacing the function while checkBoard is running it.
    std::lock_guard<std::mutex> guard(probeMutex_);
    boardGone_ = std::move(boardGone);
}

void FrameCapture::checkBoard() {
    std::lock_guard<std::mutex> guard(probeMutex_);
    // An empty probe, as after the session clears it, ends nothing.
    if (boardGone_ && boardGone_()) end(CaptureState::Unplugged);
}

bool FrameCapture::waitForFrames(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (ring_.size() > 0) return true;
        checkBoard();
        if (state() != CaptureState::Capturing || std::chrono::steady_clock::now() >= deadline) {
            // After the capture ends or the deadline passes, the ring is checked once more, so
            // frames pushed since the first look are still reported.
            return ring_.size() > 0;
        }
        // Between looks the thread sleeps for kPollInterval, so a frame can be seen up to about
        // 500 µs after it arrives.
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::vector<FrameCapture::Gap> FrameCapture::takeGaps(size_t max) {
    std::lock_guard<Spinlock> guard(recordsLock_);
    // Gaps and triggers share recordsLock_, so draining either list briefly blocks the parse
    // thread from adding to both.
    return takeFront(gaps_, max);
}

std::vector<FrameCapture::Trigger> FrameCapture::takeTriggers(size_t max) {
    std::lock_guard<Spinlock> guard(recordsLock_);
    return takeFront(triggers_, max);
}

}  // namespace torvex
