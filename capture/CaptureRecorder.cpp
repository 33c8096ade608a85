/*
 * Runs a thread that waits on the capture in 100 ms slices and reads up to kBlockFrames frames
 * into the times, counts and values buffers. writeBlock interleaves them into records of time,
 * count and values and appends them to the writer. The destructor and abandon both end the capture
 * as Complete and join the thread. An exception on the thread instead records its message, ends
 * the capture with WriteFailed and still marks the recorder finished.
 */
#include "capture/CaptureRecorder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "log/Logger.h"

namespace torvex {

namespace {

// kCountColumn goes ahead of the capture's names, in the same order as the count and values in
// each record.
std::vector<std::string> columns(const std::vector<std::string>& names) {
    std::vector<std::string> all{CaptureRecorder::kCountColumn};
    all.insert(all.end(), names.begin(), names.end());
    return all;
}

}  // namespace

// The buffers hold one block each. records_ is sized from writer_.recordWords(), so writer_ must
// be built first, as its declaration order ensures.
CaptureRecorder::CaptureRecorder(std::shared_ptr<FrameCapture> capture, const std::string& path)
    : capture_(std::move(capture)),
      path_(path),
      writer_(path, columns(capture_->names())),
      times_(kBlockFrames),
      counts_(kBlockFrames),
      values_(kBlockFrames * capture_->width()),
      records_(kBlockFrames * writer_.recordWords()) {
    // The thread starts last, so every buffer exists before run() touches it.
    thread_ = std::thread([this] { run(); });
}

CaptureRecorder::~CaptureRecorder() {
    capture_->end(CaptureState::Complete);
    if (thread_.joinable()) thread_.join();
}

void CaptureRecorder::abandon() {
    capture_->end(CaptureState::Complete);
    if (thread_.joinable()) thread_.join();
    std::remove(path_.c_str());
}

// failed_ is set only after failure_ is written, so a true flag means the message is complete.
std::string CaptureRecorder::failure() const { return failed_.load() ? failure_ : std::string(); }

void CaptureRecorder::run() {
    try {
        for (;;) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            // A timeout ends the loop only once the capture has left Capturing. A quiet but live
            // capture just waits again.
            if (!capture_->waitForFrames(deadline)) {
                if (capture_->state() != CaptureState::Capturing) break;
                continue;
            }
            writeBlock(capture_->read(kBlockFrames, times_.data(), counts_.data(), values_.data()));
        }
        // The writer is closed only on a normal exit; after a throw the file keeps what was
        // appended.
        writer_.close();
    } catch (const std::exception& e) {
        failure_ = e.what();
        failed_ = true;
        log << LogLevel::ERROR << "capture: " << e.what() << std::endl;
        capture_->end(CaptureState::WriteFailed);
    }
    // finished_ is set on both paths, so it also becomes true after a failure.
    finished_ = true;
}

// One record per frame: time, count, values.
void CaptureRecorder::writeBlock(size_t frames) {
    const size_t width = capture_->width();
    const size_t words = writer_.recordWords();
    // Frame i's values start at i*width in values_ and land after the time and count words of
    // record i.
    for (size_t i = 0; i < frames; ++i) {
        double* record = records_.data() + i * words;
        record[0] = times_[i];
        record[1] = static_cast<double>(counts_[i]);
        std::copy_n(values_.data() + i * width, width, record + 2);
    }
    writer_.append(records_.data(), frames);
    written_.fetch_add(frames);
}

}  // namespace torvex
