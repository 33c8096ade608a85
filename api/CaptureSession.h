#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "capture/CaptureRecorder.h"
#include "capture/FrameCapture.h"

namespace torvex::api {

// One capture behind a capture handle: the capture its board delivers to and,
// for a capture to a file, the thread writing it. It outlives its board:
// closing the board ends the capture, whose frames stay readable.
class CaptureSession {
public:
    CaptureSession(std::shared_ptr<FrameCapture> capture, std::unique_ptr<CaptureRecorder> recorder)
        : capture_(std::move(capture)), recorder_(std::move(recorder)) {}
    // The recorder (if any) writes what the ring holds and closes the file.
    ~CaptureSession() { capture_->end(CaptureState::Complete); }

    FrameCapture& capture() { return *capture_; }
    const std::shared_ptr<FrameCapture>& shared() const { return capture_; }
    CaptureRecorder* recorder() { return recorder_.get(); }

    // Ended, and for a file capture every frame written and the file closed.
    bool finished() const {
        return capture_->state() != CaptureState::Capturing && (!recorder_ || recorder_->finished());
    }

    // The losses since the previous call.
    struct Losses {
        uint64_t overflowed = 0;
        uint64_t missed = 0;
    };
    Losses lossesSinceLastRead() {
        const FrameCapture::Totals totals = capture_->totals();
        const Losses losses{totals.overflowed - reported_.overflowed, totals.missed - reported_.missed};
        reported_ = {totals.overflowed, totals.missed};
        return losses;
    }

    // Serialises reads: the ring has one consumer at a time.
    std::mutex readMutex;

private:
    std::shared_ptr<FrameCapture> capture_;
    std::unique_ptr<CaptureRecorder> recorder_;
    Losses reported_;
};

}  // namespace torvex::api
