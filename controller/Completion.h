#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace torvex {

// One result handed from the thread that produces it to the thread that waits
// for it: a value, or an exception the waiter rethrows. The first of
// complete() and fail() wins; later ones are ignored, so a producer that is
// late (the waiter gave up) or a close that races with the answer is harmless.
template <class T>
class Completion {
public:
    using Clock = std::chrono::steady_clock;

    void complete(T value) { finish(std::move(value), nullptr); }
    void fail(std::exception_ptr error) { finish(std::nullopt, std::move(error)); }

    // The result is in (never waits for it).
    bool ready() const { return finished_.load(std::memory_order_acquire); }

    // Waits until the result is in or the deadline has passed; nullopt at the
    // deadline. A failure is rethrown here. One wait per completion.
    std::optional<T> waitUntil(Clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait_until(lock, deadline, [&] { return state_ != State::Waiting; });
        rethrowFailure(lock);
        if (state_ == State::Waiting) return std::nullopt;
        return std::move(value_);
    }

    T wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [&] { return state_ != State::Waiting; });
        rethrowFailure(lock);
        return std::move(*value_);
    }

private:
    enum class State { Waiting, Completed, Failed };

    void finish(std::optional<T> value, std::exception_ptr error) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (state_ != State::Waiting) return;
            value_ = std::move(value);
            error_ = std::move(error);
            state_ = error_ ? State::Failed : State::Completed;
            finished_.store(true, std::memory_order_release);
        }
        condition_.notify_all();
    }

    // The exception leaves as the only reference, so the waiter's thread
    // alone uses and frees it.
    void rethrowFailure(std::unique_lock<std::mutex>& lock) {
        if (state_ != State::Failed) return;
        std::exception_ptr error = std::move(error_);
        lock.unlock();
        std::rethrow_exception(error);
    }

    std::mutex mutex_;
    std::condition_variable condition_;
    State state_ = State::Waiting;
    std::atomic<bool> finished_{false};
    std::optional<T> value_;
    std::exception_ptr error_;
};

}  // namespace torvex
