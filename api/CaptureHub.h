#pragma once

#include <memory>

#include "capture/FrameCapture.h"
#include "controller/SignalSamples.h"
#include "device/Spinlock.h"

namespace torvex::api {

// A session's one capture slot: it receives every decoded frame from the
// parse thread and hands it to the capture attached, if any. The slot's lock
// is held only to copy or swap the pointer, never while a capture runs.
class CaptureHub : public MultiSignalReadListener {
public:
    // Throws torvex::Error Busy when a capture is attached and still running.
    void attach(std::shared_ptr<FrameCapture> capture);
    bool running() const;
    // Ends the attached capture with `state` and lets it go.
    void end(CaptureState state);
    void multiSignalRead(const TimedMultiSignalSample& sample) override;

private:
    std::shared_ptr<FrameCapture> current() const;

    mutable Spinlock lock_;
    std::shared_ptr<FrameCapture> active_;
};

}  // namespace torvex::api
