#pragma once

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>

#include "ConnectionWatch.h"

namespace torvex::buildd {

// A connection as cpp-httplib reads and writes it: plain, or through TLS once
// the handshake is done. Each wait for bytes is bounded by a time-out; the
// connection's deadlines are the watch's concern.
class ConnectionStream : public httplib::Stream {
public:
    // `ssl` may be null (plain HTTP); it stays owned by the caller.
    ConnectionStream(const WatchedConnection& connection, SSL* ssl, std::chrono::milliseconds readTimeout,
                     std::chrono::milliseconds writeTimeout);

    // True when bytes can be read within `timeout`.
    bool waitReadable(std::chrono::milliseconds timeout) const;

    bool is_readable() const override { return waitReadable(readTimeout_); }
    bool is_writable() const override;
    ssize_t read(char* data, size_t size) override;
    ssize_t write(const char* data, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return connection_.socket(); }

private:
    bool poll(short events, std::chrono::milliseconds timeout) const;

    const WatchedConnection& connection_;
    SSL* ssl_;
    std::chrono::milliseconds readTimeout_;
    std::chrono::milliseconds writeTimeout_;
    // Plain reads come in blocks: the library reads a request's head a byte at a time.
    char buffer_[4096];
    std::size_t bufferStart_ = 0;
    std::size_t bufferEnd_ = 0;
};

// The numeric form of an IPv4 or IPv6 socket address and its port (empty and
// -1 for any other kind).
std::string numericAddress(const sockaddr_storage& address, int& port);

}  // namespace torvex::buildd
