/*
 * Passes the value of one synchronous read from the decoding thread to its waiter through a shared
 * Completion. await registers a fresh completion and the awaited name under the mutex. offer and
 * close take it out under the mutex but complete or fail it only after releasing the mutex.
 * awaiting_ mirrors whether a completion is pending and can be read without the mutex.
 */
#include "controller/SyncReadHandoff.h"

#include "controller/RequestQueue.h"

namespace torvex {

std::shared_ptr<SyncReadHandoff::Answer> SyncReadHandoff::await(const std::string& name) {
    auto answer = std::make_shared<Answer>();
    std::lock_guard<std::mutex> guard(mutex_);
    if (closed_) throw boardClosedError();
    name_ = name;
    awaited_ = answer;
    awaiting_ = true;
    return answer;
}

void SyncReadHandoff::stopAwaiting(const std::shared_ptr<Answer>& answer) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Compares by identity, so a caller whose wait was already replaced by a newer await() cannot
    // cancel the newer one.
    if (awaited_ == answer) {
        awaited_.reset();
        awaiting_ = false;
    }
}

void SyncReadHandoff::offer(const std::string& name, double value) {
    std::shared_ptr<Answer> answer;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!awaited_ || name != name_) return;
        answer = std::move(awaited_);
        awaiting_ = false;
    }
    answer->complete(value);
}

void SyncReadHandoff::close() {
    std::shared_ptr<Answer> answer;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        closed_ = true;
        answer = std::move(awaited_);
        awaiting_ = false;
    }
    if (answer) answer->fail(boardClosedFailure());
}

}  // namespace torvex
