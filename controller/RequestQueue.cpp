/*
 * Runs queued tasks on one worker thread: callers push entries under a mutex and a condition
 * variable wakes the worker, which takes the whole deque at once and runs each entry in order
 * outside the lock. A synchronous entry carries a shared completion that the worker completes or
 * fails, so its waiting caller returns or rethrows; a plain entry's exception only goes to the
 * log. Closing fails each dropped synchronous entry with the board-closed error.
 */
#include "controller/RequestQueue.h"

#include <exception>

#include "log/Logger.h"

namespace torvex {

std::runtime_error boardClosedError() { return std::runtime_error("board closed"); }

std::exception_ptr boardClosedFailure() {
    try {
        throw boardClosedError();
    } catch (...) {
        return std::current_exception();
    }
}

RequestQueue::~RequestQueue() { close(); }

bool RequestQueue::add(std::function<void()> task, std::string name) {
    return push(Entry{Request{std::move(task), std::move(name)}, nullptr});
}

void RequestQueue::runSync(std::function<void()> task, std::string name) {
    if (onWorker()) {
        task();
        return;
    }
    // Checked after onWorker(): a task that calls runSync on the worker runs inline, since
    // queueing it there would have the worker wait on itself. The lock is held through the wait,
    // so callers are served one at a time.
    std::lock_guard<std::mutex> oneAtATime(oneSyncCaller_);
    auto completion = std::make_shared<SyncCompletion>();
    if (!push(Entry{Request{std::move(task), std::move(name)}, completion})) throw boardClosedError();
    completion->wait();
}

bool RequestQueue::push(Entry entry) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (closed_) return false;
        entries_.push_back(std::move(entry));
    }
    condition_.notify_one();
    return true;
}

bool RequestQueue::runPending() {
    // Stored on every pass, so onWorker() holds for the tasks run below.
    worker_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    std::deque<Entry> batch;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Tasks queued during this batch wait for the next pass; running_ keeps idle() false while
        // the batch runs unlocked.
        batch.swap(entries_);
        running_ = !batch.empty();
    }
    if (batch.empty()) return false;
    for (Entry& entry : batch) run(entry);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        running_ = false;
    }
    return true;
}

void RequestQueue::run(Entry& entry) {
    std::exception_ptr error;
    try {
        entry.request.task();
    } catch (...) {
        error = std::current_exception();
    }
    if (!entry.completion) {
        if (error) logFailure(entry.request.name, error);
    } else if (error) {
        entry.completion->fail(std::move(error));
    } else {
        entry.completion->complete({});
    }
}

// Nobody waits for a plain request: its failure goes to the log.
void RequestQueue::logFailure(const std::string& name, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log << LogLevel::ERROR << "Request \"" << name << "\" failed: " << e.what() << std::endl;
    } catch (...) {
        log << LogLevel::ERROR << "Request \"" << name << "\" failed: unknown error" << std::endl;
    }
}

void RequestQueue::waitForWork(std::chrono::microseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait_for(lock, timeout, [&] { return !entries_.empty() || closed_ || wakeRequested_; });
    // Cleared either way: one wakeWorker() cuts short at most one wait.
    wakeRequested_ = false;
}

void RequestQueue::wakeWorker() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        wakeRequested_ = true;
    }
    condition_.notify_one();
}

bool RequestQueue::idle() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_.empty() && !running_;
}

void RequestQueue::close() {
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        closed_ = true;
        dropped.swap(entries_);
    }
    condition_.notify_all();
    for (Entry& entry : dropped) {
        // Dropped plain entries vanish without a log line.
        if (entry.completion) entry.completion->fail(boardClosedFailure());
    }
}

bool RequestQueue::closed() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return closed_;
}

}  // namespace torvex
