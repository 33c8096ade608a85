#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace torvex::buildd {

class ConnectionWatch;

// One accepted connection, owning its socket. While a deadline is armed the
// watch shuts the socket down when it passes, which ends any read or write the
// connection is blocked in; closing goes through the watch, so it never shuts
// down a descriptor number that has since been reused.
class WatchedConnection {
public:
    ~WatchedConnection();  // leaves the watch, then closes the socket
    WatchedConnection(const WatchedConnection&) = delete;
    WatchedConnection& operator=(const WatchedConnection&) = delete;

    int socket() const { return socket_; }
    const std::string& address() const { return address_; }
    int port() const { return port_; }

    // `what` names the step in the journal line written when it is cut.
    void arm(std::chrono::steady_clock::duration limit, const char* what);
    void disarm();

private:
    friend class ConnectionWatch;
    WatchedConnection(ConnectionWatch& watch, int socket, std::string address, int port)
        : watch_(watch), socket_(socket), address_(std::move(address)), port_(port) {}

    ConnectionWatch& watch_;
    int socket_;
    std::string address_;
    int port_;
    // Guarded by the watch's mutex.
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    const char* what_ = "";
};

// The connections a server holds open: at most a number per peer address, and
// each step of a connection (TLS handshake, one request) within its deadline,
// however steadily a peer trickles its bytes.
class ConnectionWatch {
public:
    explicit ConnectionWatch(std::size_t connectionsPerAddress);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // Takes an accepted socket from `address`; nothing (the socket closed) when
    // that address already holds its share of connections.
    std::unique_ptr<WatchedConnection> admit(int socket, const std::string& address, int port);

    // Shuts every connection down, armed or not (the server is stopping).
    void cutAll();

private:
    friend class WatchedConnection;
    void leave(WatchedConnection& connection);
    void run();

    const std::size_t connectionsPerAddress_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::set<WatchedConnection*> open_;
    std::map<std::string, std::size_t> perAddress_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace torvex::buildd
