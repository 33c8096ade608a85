#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/FrameCapture.h"
#include "formats/SignalLogWriter.h"

namespace torvex {

// Drains a capture's ring into a signal log on a thread of its own, in blocks,
// so memory stays the ring plus one block. The log's columns are
// "frame_count" and the captured signals. A failed write ends the capture
// with WriteFailed and keeps the file up to its last whole record.
class CaptureRecorder {
public:
    static constexpr const char* kCountColumn = "frame_count";
    static constexpr size_t kBlockFrames = 4096;

    // Creates the file and writes its header before returning (throws, and
    // leaves no file, when that fails), then starts the thread.
    CaptureRecorder(std::shared_ptr<FrameCapture> capture, const std::string& path);
    // Ends the capture if it still runs and joins the thread.
    ~CaptureRecorder();
    // For a capture that could not start: ends it, joins the thread and
    // removes the file.
    void abandon();
    CaptureRecorder(const CaptureRecorder&) = delete;
    CaptureRecorder& operator=(const CaptureRecorder&) = delete;

    uint64_t written() const { return written_.load(); }
    // The thread has written every frame and closed the file.
    bool finished() const { return finished_.load(); }
    // Why the file stopped being written ("" when it did not fail).
    std::string failure() const;

private:
    void run();
    void writeBlock(size_t frames);

    std::shared_ptr<FrameCapture> capture_;
    std::string path_;
    SignalLogWriter writer_;
    std::vector<double> times_;
    std::vector<uint64_t> counts_;
    std::vector<double> values_;
    std::vector<double> records_;
    std::atomic<uint64_t> written_{0};
    std::atomic<bool> finished_{false};
    std::atomic<bool> failed_{false};
    std::string failure_;  // set before failed_
    std::thread thread_;
};

}  // namespace torvex
