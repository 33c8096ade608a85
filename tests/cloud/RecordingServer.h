#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace torvex::test {

struct RecordedPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

// One request as the server saw it.
struct RecordedRequest {
    std::string method;
    std::string path;    // decoded, without the query
    std::string target;  // the request target exactly as sent
    std::string contentType;
    std::string body;    // empty for multipart requests (see parts)
    std::multimap<std::string, std::string> params;  // decoded query values
    std::vector<RecordedPart> parts;
};

// A plain HTTP server on 127.0.0.1 that records every request and answers
// each with the body given to answerWith(), or with the answer given for its
// path to answerPath(). holdNext() keeps the next request to a path waiting
// (recorded, unanswered) until release() or destruction: a service that has
// not answered yet.
class RecordingServer {
public:
    RecordingServer();
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    std::string url() const;
    void answerWith(const std::string& body);
    void answerPath(const std::string& path, const std::string& body, int status = 200);
    void holdNext(const std::string& path);
    void release();
    std::vector<RecordedRequest> requests() const;
    // How many requests to `path` arrived so far.
    std::size_t count(const std::string& path) const;

private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    struct Answer {
        std::string body;
        int status = 200;
    };

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::string answer_;
    std::map<std::string, Answer> pathAnswers_;
    std::string heldPath_;
    bool holding_ = false;  // a held request is waiting for release()
    std::vector<RecordedRequest> requests_;
};

}  // namespace torvex::test
