#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace torvex::test {

// A loopback TCP service that accepts connections and reads what arrives but
// never answers: a build service that has stopped responding.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; }
    // Bytes received so far over all connections (a request has been sent).
    std::size_t bytesReceived() const { return received_.load(); }

private:
    void run();

    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<std::size_t> received_{0};
    std::vector<int> connections_;
    std::thread thread_;
};

// A loopback port on which nothing listens: connections are refused.
int closedPort();

// A TCP socket bound to 127.0.0.1 on a free port, not yet listening; its port in `port`.
int boundLoopbackSocket(int& port);

}  // namespace torvex::test
