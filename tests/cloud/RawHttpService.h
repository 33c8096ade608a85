#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace torvex::test {

// A loopback build service scripted down to the bytes it writes, for the
// faults a real service or network shows: answers that are not HTTP,
// connections closed part-way through a request or an answer, answers that
// trickle in, answers that never come. Every connection carries one request;
// what happens to it depends on the request's path.
class RawHttpService {
public:
    static constexpr std::size_t kWholeBody = std::numeric_limits<std::size_t>::max();

    struct Reaction {
        std::size_t bodyBytesRead = kWholeBody;  // of the request body, before reacting
        std::vector<std::string> pieces;         // written in turn...
        std::chrono::milliseconds gap{0};        // ...this long apart
        bool hangUp = true;                      // close afterwards; otherwise stay connected and silent
    };

    // A well-formed answer with this body (status 200, length given).
    static Reaction answer(const std::string& body);
    // These bytes as they are, then the connection is closed.
    static Reaction rawBytes(const std::string& bytes);
    // Reads the request and never answers.
    static Reaction silence();
    // Reads this much of the request body, then closes the connection.
    static Reaction hangUpAfterBody(std::size_t bytes);
    // The reaction's bytes in `count` pieces, `gap` apart.
    static Reaction trickled(const Reaction& reaction, std::size_t count, std::chrono::milliseconds gap);

    // Answers "OK" to the token check, takes uploads and answers polls "NEW>>"
    // until told otherwise.
    RawHttpService();
    ~RawHttpService();
    RawHttpService(const RawHttpService&) = delete;
    RawHttpService& operator=(const RawHttpService&) = delete;

    std::string url() const;
    void react(const std::string& path, Reaction reaction);
    // Requests to `path` seen so far (their head arrived).
    std::size_t count(const std::string& path) const;

private:
    void acceptConnections();
    void serve(int connection);
    bool waitReadable(int fd) const;     // false when stopping
    bool stopping(int timeoutMs) const;  // true once the service is being destroyed

    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::map<std::string, Reaction> reactions_;
    std::map<std::string, std::size_t> counts_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace torvex::test
