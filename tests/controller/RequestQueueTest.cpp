#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "controller/RequestQueue.h"
#include "controller/SyncReadHandoff.h"
#include "log/Error.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

// The request queue with its synchronous hand-off, the completions callers
// wait on, and the synchronous-read hand-off.
namespace torvex {
namespace {

using namespace std::chrono_literals;
using test::waitFor;
using Clock = std::chrono::steady_clock;

bool isBoardClosed(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::runtime_error& e) {
        return std::string(e.what()) == "board closed";
    } catch (...) {
    }
    return false;
}

// The error a call throws, or nullptr.
template <class Call>
std::exception_ptr errorOf(Call&& call) {
    try {
        call();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

struct Outcome {
    std::optional<double> value;
    bool closed = false;
};

// What a waiter gets within a millisecond. (Returned from inside the try
// block: GCC 12 at -O2 drops the initial store of an optional assigned from
// a call that throws inside a lambda.)
Outcome briefWait(Completion<double>& completion) {
    try {
        return {completion.waitUntil(Clock::now() + 1ms), false};
    } catch (...) {
        return {std::nullopt, isBoardClosed(std::current_exception())};
    }
}

// A queue with its worker thread, running requests until the queue closes.
class WorkedQueue {
public:
    WorkedQueue() {
        worker_ = std::thread([this] {
            while (!queue.closed()) {
                if (!queue.runPending()) queue.waitForWork(100ms);
            }
        });
    }
    ~WorkedQueue() { close(); }

    void close() {
        queue.close();
        if (worker_.joinable()) worker_.join();
    }

    RequestQueue queue;

private:
    std::thread worker_;
};

// Plain and synchronous requests run in the order queued; a task queueing a
// synchronous request runs it at once; each failure goes to its caller, or to
// the log for a plain request, and the worker carries on.
TEST(RequestQueueTest, OrderAndFailures) {
    WorkedQueue worked;
    RequestQueue& queue = worked.queue;
    test::LogCapture capture;
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) queue.add([&order, i] { order.push_back(i); }, "plain");
    queue.add([] { throw std::runtime_error("boom"); }, "torvexpy: fire and forget");
    queue.add([] { throw 7; }, "odd");
    queue.runSync(
        [&] {
            order.push_back(3);
            queue.runSync([&] { order.push_back(4); }, "nested");
            order.push_back(5);
        },
        "outer");
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(test::linesContaining(capture.lines(), "[ERROR]"),
              (std::vector<std::string>{"[ERROR] Request \"torvexpy: fire and forget\" failed: boom",
                                        "[ERROR] Request \"odd\" failed: unknown error"}));

    try {
        queue.runSync([] { throw Error(Status::NotFound, "unknown signal: x"); }, "fails");
        ADD_FAILURE() << "nothing thrown";
    } catch (const Error& e) {
        EXPECT_EQ(e.status(), Status::NotFound);
        EXPECT_STREQ(e.what(), "unknown signal: x");
    }
    EXPECT_THROW(queue.runSync([] { throw 7; }, "fails"), int);
}

// Closing fails the caller whose request is still queued, and every later
// one, with "board closed"; later plain requests are dropped.
TEST(RequestQueueTest, CloseFailsWaitingCallers) {
    RequestQueue queue;  // no worker: the request stays queued
    bool ran = false;
    std::future<std::exception_ptr> caller =
        std::async(std::launch::async, [&] { return errorOf([&] { queue.runSync([&] { ran = true; }, "never"); }); });
    ASSERT_TRUE(waitFor([&] { return !queue.idle(); }));
    queue.close();
    ASSERT_EQ(caller.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(isBoardClosed(caller.get()));
    EXPECT_FALSE(ran);

    EXPECT_TRUE(isBoardClosed(errorOf([&] { queue.runSync([&] { ran = true; }, "late"); })));
    EXPECT_FALSE(queue.add([&] { ran = true; }, "late"));
    EXPECT_EQ(queue.runPending(), false);
    EXPECT_FALSE(ran);
}

// Callers on several threads while the queue is closed under them: every
// call either ran its task (and only then returned normally) or failed with
// "board closed" without running it; no two tasks overlap and none hangs.
TEST(RequestQueueTest, CloseRacingWithCallers) {
    WorkedQueue worked;
    RequestQueue& queue = worked.queue;
    constexpr int kCallers = 4;
    std::atomic<int> inside{0};
    std::atomic<int> completed{0};
    std::atomic<bool> overlap{false};
    std::vector<std::future<std::string>> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.push_back(std::async(std::launch::async, [&, c]() -> std::string {
            for (int call = 0;; ++call) {
                bool ran = false;
                auto task = [&] {
                    if (inside.fetch_add(1) != 0) overlap = true;
                    ran = true;
                    inside.fetch_sub(1);
                };
                std::exception_ptr error;
                if (call % 2 == 0) {
                    error = errorOf([&] { queue.runSync(task, "sync"); });
                } else {
                    // A plain request followed by a synchronous one: both run, in order.
                    queue.add([&completed] { completed.fetch_add(1); }, "plain");
                    error = errorOf([&] { queue.runSync(task, "sync"); });
                }
                if (!error) {
                    if (!ran) return "caller " + std::to_string(c) + " returned before its task ran";
                    completed.fetch_add(1);
                    continue;
                }
                if (!isBoardClosed(error)) return "caller " + std::to_string(c) + ": unexpected failure";
                if (ran) return "caller " + std::to_string(c) + ": a task that ran was failed";
                return "";
            }
        }));
    }
    ASSERT_TRUE(waitFor([&] { return completed.load() > 200; }));
    worked.close();
    for (auto& caller : callers) {
        ASSERT_EQ(caller.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(caller.get(), "");
    }
    EXPECT_FALSE(overlap.load());
}

// The first result wins: a late answer, or a close after the answer, changes
// nothing; a waiter whose deadline passes gets nothing.
TEST(CompletionTest, FirstResultWinsAndDeadlinesEnd) {
    struct Case {
        const char* what;
        std::vector<const char*> steps;  // "value 1", "value 2", "close"
        std::optional<double> value;
        bool closed;
    };
    const Case cases[] = {
        {"nothing comes", {}, std::nullopt, false},
        {"an answer", {"value 1"}, 1.0, false},
        {"a second answer", {"value 1", "value 2"}, 1.0, false},
        {"a close after the answer", {"value 1", "close"}, 1.0, false},
        {"a close", {"close", "value 1"}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Completion<double> completion;
        for (const std::string step : c.steps) {
            if (step == "close") {
                completion.fail(boardClosedFailure());
            } else {
                completion.complete(step == "value 1" ? 1.0 : 2.0);
            }
        }
        const Outcome outcome = briefWait(completion);
        EXPECT_EQ(outcome.value, c.value);
        EXPECT_EQ(outcome.closed, c.closed);
    }
}

// An answer from another thread wakes the waiter before its deadline.
TEST(CompletionTest, AnswerFromAnotherThreadWakesTheWaiter) {
    Completion<double> completion;
    std::thread producer([&] { completion.complete(42.0); });
    EXPECT_EQ(completion.waitUntil(Clock::now() + 20s), 42.0);
    producer.join();
}

// Only the awaited signal's read-back completes a synchronous read, and
// only while it is awaited; closing fails the awaited read and later ones.
TEST(SyncReadHandoffTest, AnswersReachOnlyTheirWaiter) {
    SyncReadHandoff handoff;
    auto first = handoff.await("vout");
    handoff.offer("vin", 1.0);
    handoff.offer("Vout", 2.0);
    EXPECT_EQ(first->waitUntil(Clock::now()), std::nullopt);
    handoff.offer("vout", 3.0);
    EXPECT_EQ(first->waitUntil(Clock::now()), 3.0);
    handoff.stopAwaiting(first);

    auto given = handoff.await("vout");
    handoff.stopAwaiting(given);  // timed out
    handoff.offer("vout", 4.0);   // its late answer
    EXPECT_EQ(given->waitUntil(Clock::now()), std::nullopt);

    auto waiting = handoff.await("count");
    std::future<std::exception_ptr> waiter = std::async(std::launch::async, [&] {
        return errorOf([&] { waiting->waitUntil(Clock::now() + 600s); });
    });
    handoff.close();
    ASSERT_EQ(waiter.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(isBoardClosed(waiter.get()));
    EXPECT_TRUE(isBoardClosed(errorOf([&] { handoff.await("count"); })));
}

}  // namespace
}  // namespace torvex
