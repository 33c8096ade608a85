#pragma once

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
// each with the body given to answerWith().
class RecordingServer {
public:
    RecordingServer();
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    std::string url() const;
    void answerWith(const std::string& body);
    std::vector<RecordedRequest> requests() const;

private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string answer_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace torvex::test
