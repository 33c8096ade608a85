/*
 * Runs a cpp-httplib server on a loopback port. One handler serves GET and POST for any path: it
 * records each request under the mutex, then answers it. The answer is the entry set for that path
 * by answerPath() or, if there is none, the default body from answerWith() with status 200.
 * holdNext() arms a one-shot hold: the next request to that path is recorded, then its handler
 * thread waits on released_ until release() clears holding_. The destructor calls release() before
 * stopping the server, so a held handler is woken first.
 */
#include "RecordingServer.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace torvex::test {

RecordingServer::RecordingServer() : server_(std::make_unique<httplib::Server>()) {
    auto record = [this](const httplib::Request& request, httplib::Response& response) {
        RecordedRequest seen{request.method, request.path, request.target, request.get_header_value("Content-Type"),
                             request.body, {}, {}};
        for (const auto& [key, value] : request.params) seen.params.emplace(key, value);
        for (const auto& [key, part] : request.files)
            seen.parts.push_back({part.name, part.filename, part.content_type, part.content});
        // Multipart contents are kept only in parts, so the recorded body of a multipart request
        // stays empty.
        if (!seen.parts.empty()) seen.body.clear();
        std::unique_lock<std::mutex> lock(mutex_);
        requests_.push_back(std::move(seen));
        // The hold is one-shot: heldPath_ is cleared before waiting, so a second request to the
        // same path is answered at once. The held request is already in requests_, so count() sees
        // it while it waits.
        if (!heldPath_.empty() && heldPath_ == request.path) {
            heldPath_.clear();
            holding_ = true;
            released_.wait(lock, [this] { return !holding_; });
        }
        auto special = pathAnswers_.find(request.path);
        // Answer{answer_} takes the default status of 200, so only answerPath() can give another
        // status.
        Answer answer = special == pathAnswers_.end() ? Answer{answer_} : special->second;
        response.status = answer.status;
        response.set_content(answer.body, "application/octet-stream");
    };
    server_->Get(".*", record);
    server_->Post(".*", record);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ < 0) throw std::runtime_error("cannot bind the recording server");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Requests are queued by the kernel until the loop runs; stop() needs the loop running.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RecordingServer::~RecordingServer() {
    // Held handlers must be woken before stop() and join(), or a handler blocked in released_.wait
    // would never return.
    release();
    server_->stop();
    thread_.join();
}

std::string RecordingServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RecordingServer::answerWith(const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = body;
}

void RecordingServer::answerPath(const std::string& path, const std::string& body, int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    pathAnswers_[path] = {body, status};
}

void RecordingServer::holdNext(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    heldPath_ = path;
}

void RecordingServer::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        heldPath_.clear();
        holding_ = false;
    }
    released_.notify_all();
}

std::size_t RecordingServer::count(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                  [&](const RecordedRequest& r) { return r.path == path; }));
}

std::vector<RecordedRequest> RecordingServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

}  // namespace torvex::test
