/*
 * Implements the one-capture slot: frames from the parse thread go to whichever capture is
 * attached, attach refuses while the attached one still captures, and end detaches the capture and
 * finishes it.
 */
#include "api/CaptureHub.h"

#include <utility>

#include "log/Error.h"

namespace torvex::api {

std::shared_ptr<FrameCapture> CaptureHub::current() const {
    std::lock_guard<Spinlock> guard(lock_);
    return active_;
}

void CaptureHub::attach(std::shared_ptr<FrameCapture> capture) {
    std::shared_ptr<FrameCapture> previous;  // let go outside the lock
    std::lock_guard<Spinlock> guard(lock_);
    if (active_ && active_->state() == CaptureState::Capturing) {
        throw Error(Status::Busy, "a capture is already running on this board");
    }
    previous = std::exchange(active_, std::move(capture));
}

bool CaptureHub::running() const {
    const std::shared_ptr<FrameCapture> capture = current();
    return capture && capture->state() == CaptureState::Capturing;
}

void CaptureHub::end(CaptureState state) {
    std::shared_ptr<FrameCapture> capture;
    {
        std::lock_guard<Spinlock> guard(lock_);
        // The pointer is taken out under the lock but the capture is ended after, so a frame
        // arriving meanwhile finds the slot empty and reaches no capture.
        capture = std::move(active_);
        active_.reset();
    }
    if (capture) {
        capture->end(state);
        capture->setBoardProbe(nullptr);
    }
}

void CaptureHub::multiSignalRead(const TimedMultiSignalSample& sample) {
    if (const std::shared_ptr<FrameCapture> capture = current()) capture->take(sample);
}

}  // namespace torvex::api
