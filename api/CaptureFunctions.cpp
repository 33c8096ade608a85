// The capture functions: each checks its handle, then its arguments in order,
// then hands the work to the capture.
#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

#include "api/CallFrame.h"
#include "api/CaptureSession.h"
#include "api/DeviceSession.h"
#include "controller/HILDeviceController.h"
#include "torvexpy_capture.h"

using namespace torvex;
using namespace torvex::api;

namespace {

// Largest read list a capture accepts; a count of 0 means the session's current read list instead.
constexpr int kMaxReadList = 14;
// Highest sampling index tvx_capture_open accepts.
constexpr unsigned kMaxSamplingIndex = 15;

// Turns a timeout into an absolute steady-clock deadline, rejecting NaN and negatives and capping
// it at the controller's longest sync-read timeout, so an infinite timeout becomes that cap.
std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
    if (std::isnan(seconds) || seconds < 0) {
        throw Error(Status::InvalidArgument, "timeout must be a number of seconds \xE2\x89\xA5 0");
    }
    const double clamped = std::min(seconds, HILDeviceController::kMaxSyncReadTimeout);
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(clamped));
}

// Inside and outside triggers are the kinds whose high bound is checked and must not lie below
// level.
bool windowKind(int kind) { return kind == TVX_TRIGGER_INSIDE || kind == TVX_TRIGGER_OUTSIDE; }

// Checks a trigger against the captured names and the ring.
TriggerSpec triggerSpec(const tvx_trigger& t, const std::vector<std::string>& names, int ringFrames) {
    // Accepts only values from the rising constant through the outside constant; none is rejected
    // earlier.
    if (t.kind < TVX_TRIGGER_RISING || t.kind > TVX_TRIGGER_OUTSIDE) {
        throw Error(Status::InvalidArgument, "unknown trigger kind " + std::to_string(t.kind));
    }
    if (t.signal == nullptr) throw Error(Status::InvalidArgument, "trigger signal is required");
    // Searches from the back, so when a name appears twice the trigger watches its last
    // occurrence.
    const auto named = std::find(names.rbegin(), names.rend(), t.signal);
    if (named == names.rend())
        throw Error(Status::NotFound, std::string("trigger signal is not captured: ") + t.signal);
    if (!std::isfinite(t.level) || (windowKind(t.kind) && !std::isfinite(t.high))) {
        throw Error(Status::InvalidArgument, "trigger level must be a finite number");
    }
    if (windowKind(t.kind) && t.level > t.high) {
        throw Error(Status::InvalidArgument, "trigger window: level must not be above high");
    }
    // Written as a negated >= so that a NaN fails as well as a negative value; isfinite then
    // rejects infinity.
    if (!(t.hysteresis >= 0) || !std::isfinite(t.hysteresis)) {
        throw Error(Status::InvalidArgument, "trigger hysteresis must be a number \xE2\x89\xA5 0");
    }
    // pre may equal ring_frames: with a 1000-frame ring, up to 1000 frames before the trigger can
    // be kept.
    if (t.pre < 0 || t.pre > ringFrames) {
        throw Error(Status::InvalidArgument, "pre-trigger length must be 0..ring_frames");
    }
    if (t.post < 1) throw Error(Status::InvalidArgument, "post-trigger length must be at least 1");
    TriggerSpec spec;
    spec.kind = static_cast<TriggerSpec::Kind>(t.kind);
    // Turns the reverse iterator into a forward index: for names {a, b, a} and signal a, named is
    // rbegin, rend minus named is 3, giving position 2.
    spec.position = static_cast<size_t>(names.rend() - named - 1);
    spec.level = t.level;
    spec.high = t.high;
    spec.hysteresis = t.hysteresis;
    spec.pre = static_cast<size_t>(t.pre);
    spec.post = static_cast<size_t>(t.post);
    spec.rearm = t.rearm != 0;
    return spec;
}

std::vector<std::string> captureNames(DeviceSession& session, const char* names, int count) {
    // A count of 0 takes the session's current read list; either way every name passes
    // requireSignal before the capture starts.
    std::vector<std::string> list = count > 0 ? unpackNames(names, count) : session.cache().names();
    if (list.empty()) throw Error(Status::InvalidArgument, "the read list is empty: name the signals to capture");
    for (const std::string& name : list) session.requireSignal(name);
    return list;
}

std::unique_ptr<CaptureSession> openCapture(DeviceSession& session, const char* names, int count,
                                            unsigned samplingIndex, const tvx_capture_options* options) {
    // All argument checks run before anything is built, so a rejected call leaves the session
    // untouched.
    if (!options) throw Error(Status::InvalidArgument, "capture options are required");
    if (options->ring_frames <= 0) throw Error(Status::InvalidArgument, "ring_frames must be at least 1");
    if (count < 0 || count > kMaxReadList) throw Error(Status::InvalidArgument, "read list holds at most 14 signals");
    if (count > 0 && names == nullptr) throw Error(Status::InvalidArgument, "names are required when count > 0");
    if (samplingIndex > kMaxSamplingIndex) throw Error(Status::InvalidArgument, "sampling index must be 0..15");

    FrameCapture::Options settings;
    // Names are resolved before the trigger so the trigger can be checked against them and the
    // ring size.
    std::vector<std::string> list = captureNames(session, names, count);
    settings.ringFrames = static_cast<size_t>(options->ring_frames);
    settings.frames = options->frames;
    // A trigger of kind none is treated exactly like no trigger at all.
    if (options->trigger && options->trigger->kind != TVX_TRIGGER_NONE) {
        settings.trigger = triggerSpec(*options->trigger, list, options->ring_frames);
    }
    auto capture = std::make_shared<FrameCapture>(std::move(list), settings);
    std::unique_ptr<CaptureRecorder> recorder;
    // The recorder exists before the capture starts; if starting throws, the recorder is abandoned
    // and the same error passes on to the guard.
    if (options->tslog_path) recorder = std::make_unique<CaptureRecorder>(capture, options->tslog_path);
    try {
        session.startCapture(capture, samplingIndex);
    } catch (...) {
        if (recorder) recorder->abandon();
        throw;
    }
    return std::make_unique<CaptureSession>(capture, std::move(recorder));
}

}  // namespace

extern "C" {

void* tvx_capture_open(void* device, const char* names, int count, unsigned sampling_index,
                       const tvx_capture_options* options) {
    return guardedHandle([&]() -> void* {
        // The device is resolved here rather than through withDevice because this function returns
        // a handle, not an int; the shared pointer keeps the session alive through the open.
        std::shared_ptr<DeviceSession> session = deviceRegistry().resolve(device);
        if (!session) throw Error(Status::InvalidHandle, "invalid device handle");
        return captureRegistry().add(openCapture(*session, names, count, sampling_index, options));
    });
}

int tvx_capture_read(void* capture, double* times, uint64_t* counts, double* values, int max_frames, double timeout_s,
                     int* state, uint64_t* overflowed, uint64_t* missed) {
    return withCapture(capture, [&](CaptureSession& session) {
        // Checks run in order: buffers, then timeout, then recorder, so a bad timeout surfaces as
        // InvalidArgument thrown through the guard.
        if (!times || !values || max_frames < 1) {
            return fail(Status::InvalidArgument, "times, values and max_frames \xE2\x89\xA5 1 are required");
        }
        const auto deadline = deadlineAfter(timeout_s);
        // A capture with a recorder has its frames written to a file, so this call refuses to read
        // them.
        if (session.recorder()) return fail(Status::InvalidArgument, "this capture records to a file");

        // Held across wait and read so two readers cannot split one run of frames between them.
        std::lock_guard<std::mutex> oneReader(session.readMutex);
        FrameCapture& frames = session.capture();
        frames.waitForFrames(deadline);
        // The state before the frames: an end seen here has nothing behind
        // the frames taken now.
        const CaptureState now = frames.state();
        const size_t copied = frames.read(static_cast<size_t>(max_frames), times, counts, values);
        // Losses count from this handle's previous read, not from the capture's start.
        const CaptureSession::Losses losses = session.lossesSinceLastRead();
        if (state) *state = static_cast<int>(now);
        if (overflowed) *overflowed = losses.overflowed;
        if (missed) *missed = losses.missed;
        // Zero frames is a plain 0 while capturing or complete; only an ended capture with nothing
        // left returns Ended with its reason, so the ring is drained before the end shows.
        if (copied == 0 && now != CaptureState::Capturing && now != CaptureState::Complete) {
            return fail(Status::Ended, captureEndText(now));
        }
        return static_cast<int>(copied);
    });
}

int tvx_capture_gaps(void* capture, double* times, uint64_t* counts, uint64_t* missing, int capacity) {
    return withCapture(capture, [&](CaptureSession& session) {
        // Capacity 0 is allowed and copies nothing; each array must hold capacity entries, and the
        // return is how many gaps were written.
        if (!times || !counts || !missing || capacity < 0) {
            return fail(Status::InvalidArgument, "times, counts and missing are required");
        }
        const std::vector<FrameCapture::Gap> gaps = session.capture().takeGaps(static_cast<size_t>(capacity));
        for (size_t i = 0; i < gaps.size(); ++i) {
            times[i] = gaps[i].time;
            counts[i] = gaps[i].count;
            missing[i] = gaps[i].missing;
        }
        return static_cast<int>(gaps.size());
    });
}

int tvx_capture_triggers(void* capture, double* times, uint64_t* counts, int capacity) {
    return withCapture(capture, [&](CaptureSession& session) {
        // As for gaps: at most capacity triggers, each written as its time and frame count.
        if (!times || !counts || capacity < 0) return fail(Status::InvalidArgument, "times and counts are required");
        const std::vector<FrameCapture::Trigger> triggers =
            session.capture().takeTriggers(static_cast<size_t>(capacity));
        for (size_t i = 0; i < triggers.size(); ++i) {
            times[i] = triggers[i].time;
            counts[i] = triggers[i].count;
        }
        return static_cast<int>(triggers.size());
    });
}

int tvx_capture_stats(void* capture, tvx_stats* stats) {
    return withCapture(capture, [&](CaptureSession& session) {
        if (!stats) return fail(Status::InvalidArgument, "stats is required");
        session.capture().checkBoard();
        const FrameCapture::Totals totals = session.capture().totals();
        stats->frames = totals.frames;
        // written stays 0 for a capture without a recorder.
        stats->written = session.recorder() ? session.recorder()->written() : 0;
        stats->overflowed = totals.overflowed;
        stats->missed = totals.missed;
        stats->gaps = totals.gaps;
        stats->triggers = totals.triggers;
        stats->state = static_cast<int>(session.capture().state());
        return 0;
    });
}

// The captured names, one per line, under copyText's needed-length rule.
int tvx_capture_signals(void* capture, char* dst, int dst_len) {
    return withCapture(
        capture, [&](CaptureSession& session) { return copyText(joinList(session.capture().names()), dst, dst_len); });
}

int tvx_capture_wait(void* capture, double timeout_s, int* state) {
    return withCapture(capture, [&](CaptureSession& session) {
        const auto deadline = deadlineAfter(timeout_s);
        bool finished;
        // Polls every millisecond until the capture has ended and any recorder has finished, or
        // the deadline passes; returns 1 when finished, else 0, with the state filled in either
        // way.
        for (;;) {
            session.capture().checkBoard();
            finished = session.finished();
            if (finished || std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (state) *state = static_cast<int>(session.capture().state());
        return finished ? 1 : 0;
    });
}

int tvx_capture_stop(void* capture) {
    return withCapture(capture, [&](CaptureSession& session) {
        // Ending with Complete first lets the recorder write out; the call then waits, with no
        // timeout, for the recorder to finish and returns its failure text, if any, as -1.
        session.capture().end(CaptureState::Complete);
        CaptureRecorder* recorder = session.recorder();
        if (!recorder) return 0;
        while (!recorder->finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::string failure = recorder->failure();
        return failure.empty() ? 0 : fail(Status::Failed, failure);
    });
}

int tvx_capture_close(void* capture) {
    return guarded([&] {
        // Calls still running on it keep it alive until they return.
        if (!captureRegistry().remove(capture)) return fail(Status::InvalidHandle, "invalid capture handle");
        return TV_OK;
    });
}

}  // extern "C"
