#include "api/CaptureHub.h"

#include "log/Error.h"

namespace torvex::api {

void CaptureHub::attach(std::shared_ptr<FrameCapture> capture) {
    std::shared_ptr<FrameCapture> current = active_.load();
    do {
        if (current && current->state() == CaptureState::Capturing) {
            throw Error(Status::Busy, "a capture is already running on this board");
        }
    } while (!active_.compare_exchange_weak(current, capture));
}

bool CaptureHub::running() const {
    const std::shared_ptr<FrameCapture> current = active_.load();
    return current && current->state() == CaptureState::Capturing;
}

void CaptureHub::end(CaptureState state) {
    if (std::shared_ptr<FrameCapture> capture = active_.exchange(nullptr)) {
        capture->end(state);
        capture->setBoardProbe(nullptr);
    }
}

void CaptureHub::multiSignalRead(const TimedMultiSignalSample& sample) {
    if (std::shared_ptr<FrameCapture> capture = active_.load(std::memory_order_acquire)) capture->take(sample);
}

}  // namespace torvex::api
