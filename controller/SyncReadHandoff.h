#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "controller/Completion.h"

namespace torvex {

// Hands the answer of a synchronous read from the thread that decodes it to
// the caller waiting for it. One signal name is awaited at a time (a second
// await() replaces the first), so callers take turns. Once closed, the
// awaited read and every later one fail with std::runtime_error("board
// closed").
class SyncReadHandoff {
public:
    using Answer = Completion<double>;

    // Awaits `name` from now on; its answer completes the returned completion.
    std::shared_ptr<Answer> await(const std::string& name);
    // A read waits for its answer (a hint: it may end at any moment).
    bool awaiting() const { return awaiting_.load(std::memory_order_relaxed); }
    // Stops awaiting `answer` (answered or given up).
    void stopAwaiting(const std::shared_ptr<Answer>& answer);
    // A decoded read-back of `name`: completes the awaited read if it is
    // that signal's; anything else is not for a waiter and is ignored.
    void offer(const std::string& name, double value);
    void close();

private:
    std::mutex mutex_;
    std::string name_;
    std::shared_ptr<Answer> awaited_;
    bool closed_ = false;
    std::atomic<bool> awaiting_{false};
};

}  // namespace torvex
