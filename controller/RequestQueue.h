#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include "controller/Completion.h"

namespace torvex {

// What an operation fails with once its board's controller is closed.
std::runtime_error boardClosedError();
// The same error for another thread to rethrow. Thrown in place rather than
// copied from a temporary: the copy would share the message's buffer, and the
// thread that lets go of it last (freeing it) would be a race to
// ThreadSanitizer, which cannot see the library's reference count.
std::exception_ptr boardClosedFailure();

// The board operations waiting for the one worker thread that runs them, in
// the order they were queued. Callers either queue a task and go on (add) or
// wait until it has run (runSync), which hands its exception back to them.
//
// Closing drops what is still queued: every caller waiting for a dropped
// task, and every later runSync, fails with std::runtime_error("board
// closed"); later add() calls are ignored. A task the worker is running
// meanwhile finishes normally.
class RequestQueue {
public:
    struct Request {
        std::function<void()> task;
        std::string name;  // a label such as "torvexpy: start", for the log
    };

    RequestQueue() = default;
    // Fails the callers still waiting, as close() does.
    ~RequestQueue();
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // Queues the task and returns at once; false (task dropped) once closed.
    // A task that throws is logged at ERROR with its name.
    bool add(std::function<void()> task, std::string name);

    // Queues the task and waits until it has run; its exception is rethrown
    // here. One caller at a time. On the worker thread (a task queueing
    // another) it runs at once, ahead of what is queued.
    void runSync(std::function<void()> task, std::string name);

    // ---- the worker ----
    // Runs every task queued so far, in order; true when there was any. The
    // thread that calls it is the worker.
    bool runPending();
    // Sleeps until a task is queued, the queue is closed or the time-out.
    void waitForWork(std::chrono::microseconds timeout);
    // Cuts a waitForWork() short.
    void wakeWorker();

    // Nothing queued and not running a task.
    bool idle() const;
    bool onWorker() const { return std::this_thread::get_id() == worker_.load(std::memory_order_relaxed); }

    void close();
    bool closed() const;

private:
    using SyncCompletion = Completion<std::monostate>;
    // A queued task; a synchronous one carries the completion its caller waits on.
    struct Entry {
        Request request;
        std::shared_ptr<SyncCompletion> completion;
    };

    bool push(Entry entry);
    static void run(Entry& entry);
    static void logFailure(const std::string& name, const std::exception_ptr& error);

    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<Entry> entries_;
    bool running_ = false;
    bool closed_ = false;
    bool wakeRequested_ = false;
    std::atomic<std::thread::id> worker_{};
    std::mutex oneSyncCaller_;
};

}  // namespace torvex
