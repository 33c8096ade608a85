#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/FrameRing.h"
#include "capture/TriggerGate.h"
#include "controller/SignalSamples.h"
#include "device/Spinlock.h"

namespace torvex {

// Why a capture is no longer taking frames; the numbers are those of the C
// interface's TVX_STATE_* values.
enum class CaptureState : int {
    Capturing = 0,
    Complete = 1,
    ReadListChanged = 2,
    BoardStopped = 3,
    BoardPaused = 4,
    Unplugged = 5,
    DeviceClosed = 6,
    DesignLoaded = 7,
    WriteFailed = 8,
};

// The text a read reports for an ended capture.
std::string captureEndText(CaptureState state);

// Every frame of one read list, from the board's parse thread into a ring.
// take() runs on the parse thread and never waits: a frame that does not fit
// is counted as overflow. The board's 32-bit frame counter is unwrapped into a
// 64-bit count, and every jump in it is recorded as a gap of frames the board
// sent that never arrived. With a trigger, only the frames around each trigger
// reach the ring.
class FrameCapture {
public:
    struct Options {
        size_t ringFrames = 0;
        uint64_t frames = 0;  // without trigger: complete after this many (0: no end)
        std::optional<TriggerSpec> trigger;
    };
    struct Gap {
        double time = 0.0;   // of the first frame after the gap
        uint64_t count = 0;  // of that frame
        uint64_t missing = 0;
    };
    struct Trigger {
        double time = 0.0;
        uint64_t count = 0;
    };
    struct Totals {
        uint64_t frames = 0;
        uint64_t overflowed = 0;
        uint64_t missed = 0;
        uint64_t gaps = 0;
        uint64_t triggers = 0;
    };
    // Unread gaps beyond this are counted in the totals only.
    static constexpr size_t kMaxKeptGaps = 65536;

    FrameCapture(std::vector<std::string> names, const Options& options);

    const std::vector<std::string>& names() const { return names_; }
    size_t width() const { return names_.size(); }

    // ---- parse thread ----
    // A frame of another list's length (one still in flight when the list
    // changed) is ignored.
    void take(const TimedMultiSignalSample& sample);

    // ---- any thread ----
    // Ends the capture with `state` unless it has ended already; the first
    // reason stays.
    void end(CaptureState state);
    CaptureState state() const { return static_cast<CaptureState>(state_.load(std::memory_order_acquire)); }
    Totals totals() const;
    // The board-gone check the waiting side runs (set by the session while it
    // lives, cleared when it closes).
    void setBoardProbe(std::function<bool()> boardGone);

    // ---- one consumer at a time ----
    // Waits until frames are in the ring, the capture has ended or `deadline`
    // passed, checking the board meanwhile; true when frames are there.
    bool waitForFrames(std::chrono::steady_clock::time_point deadline);
    size_t read(size_t maxFrames, double* times, uint64_t* counts, double* values) {
        return ring_.pop(maxFrames, times, counts, values);
    }
    size_t buffered() const { return ring_.size(); }
    std::vector<Gap> takeGaps(size_t max);
    std::vector<Trigger> takeTriggers(size_t max);
    // Ends the capture with Unplugged when the board is gone.
    void checkBoard();

private:
    void emit(const CapturedFrame& frame);
    void recordGap(const CapturedFrame& frame, uint64_t missing);

    std::vector<std::string> names_;
    FrameRing ring_;
    uint64_t limit_;
    std::optional<TriggerGate> gate_;
    std::atomic<int> state_{0};

    // Parse thread only.
    bool first_ = true;
    uint32_t lastCounter_ = 0;
    uint64_t count_ = 0;
    uint64_t offered_ = 0;

    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> overflowed_{0};
    std::atomic<uint64_t> missed_{0};
    std::atomic<uint64_t> gapCount_{0};
    std::atomic<uint64_t> triggerCount_{0};

    // Held only to add or take records: short on both sides.
    mutable Spinlock recordsLock_;
    std::deque<Gap> gaps_;
    std::deque<Trigger> triggers_;

    std::mutex probeMutex_;
    std::function<bool()> boardGone_;
};

}  // namespace torvex
