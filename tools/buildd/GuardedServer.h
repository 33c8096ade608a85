#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "ConnectionWatch.h"
#include "TlsContext.h"

namespace httplib {
class Server;
}

namespace torvex::buildd {

// An HTTP or HTTPS server on cpp-httplib's request handling that accepts its
// connections itself: the library offers no hook on an accepted socket, and
// its read time-out restarts with every byte, so a peer trickling its bytes
// could hold a worker for ever. Here every connection is admitted per peer
// address and watched: its TLS handshake and each of its requests must end
// within a deadline. Handlers are registered on routes().
class GuardedServer {
public:
    struct Limits {
        std::chrono::milliseconds requestDeadline{120'000};  // from a request's first byte to its answer's last
        std::chrono::milliseconds handshakeDeadline{10'000};
        std::size_t connectionsPerAddress = 8;
        std::size_t workers = 64;                       // connections served at once
        std::chrono::milliseconds readTimeout{10'000};  // between two arrivals of bytes
        std::chrono::milliseconds writeTimeout{30'000};
        std::chrono::milliseconds idleTimeout{5'000};   // before a connection's next request
        std::size_t requestsPerConnection = 4;
    };

    // `tls` empty: plain HTTP.
    GuardedServer(const Limits& limits, TlsContext tls);
    ~GuardedServer();
    GuardedServer(const GuardedServer&) = delete;
    GuardedServer& operator=(const GuardedServer&) = delete;

    // Handlers and the body limit go here; its own listen and stop are not
    // used, and its post-routing handler is this server's: an answer that says
    // "Connection: close" ends its connection.
    httplib::Server& routes();

    // Binds and listens (port 0: any free one); the port. Throws
    // std::runtime_error when the address cannot be bound.
    int listen(const std::string& host, int port);
    // Accepts and serves connections until stop() (from another thread).
    void serve();
    bool isServing() const { return serving_; }
    void stop();

private:
    class Router;
    void serveConnection(WatchedConnection& connection);

    Limits limits_;
    TlsContext tls_;
    std::unique_ptr<Router> router_;
    ConnectionWatch watch_;
    int listener_ = -1;
    std::atomic<bool> serving_{false};
    std::atomic<bool> stopping_{false};
};

}  // namespace torvex::buildd
