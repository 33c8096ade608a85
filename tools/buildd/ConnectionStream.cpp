/*
 * Adapts one watched connection to cpp-httplib's Stream interface, through an OpenSSL session when
 * one is given and straight on the socket otherwise. Before each read or write it polls for
 * readiness within its time-out, so a silent peer cannot hold a worker forever. Plain reads are
 * served from a 4096-byte buffer that one recv refills. TLS reads rely on OpenSSL's own buffering,
 * which waitReadable checks with SSL_pending.
 */
#include "ConnectionStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace torvex::buildd {

namespace {

// SSL_read and SSL_write take an int length, so larger sizes are cut to INT_MAX and the call
// reports a partial transfer.
int clampedSize(size_t size) { return static_cast<int>(std::min<size_t>(size, INT_MAX)); }

}  // namespace

ConnectionStream::ConnectionStream(const WatchedConnection& connection, SSL* ssl, std::chrono::milliseconds readTimeout,
                                   std::chrono::milliseconds writeTimeout)
    : connection_(connection), ssl_(ssl), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

// Recomputes the time left on each pass, so an interrupted poll resumes with what remains rather
// than the whole time-out. A negative remainder becomes 0, which makes one last non-blocking
// check.
bool ConnectionStream::poll(short events, std::chrono::milliseconds timeout) const {
    pollfd waited{connection_.socket(), events, 0};
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const int ready = ::poll(&waited, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return false;
    }
}

bool ConnectionStream::waitReadable(std::chrono::milliseconds timeout) const {
    // Bytes already buffered here, or decrypted inside OpenSSL, do not wake poll on the socket, so
    // they count as readable first.
    if (bufferStart_ < bufferEnd_ || (ssl_ && SSL_pending(ssl_) > 0)) return true;
    return poll(POLLIN, timeout);
}

bool ConnectionStream::is_writable() const { return poll(POLLOUT, writeTimeout_); }

ssize_t ConnectionStream::read(char* data, size_t size) {
    if (!is_readable()) return -1;
    if (ssl_) {
        const int got = SSL_read(ssl_, data, clampedSize(size));
        return got > 0 ? got : -1;
    }
    if (bufferStart_ == bufferEnd_) {
        // A read at least as large as the buffer bypasses it and receives directly, with no copy.
        if (size >= sizeof buffer_) return recv(connection_.socket(), data, size, 0);
        const ssize_t got = recv(connection_.socket(), buffer_, sizeof buffer_, 0);
        // 0 (the peer closed) or -1 is passed back unchanged and leaves the buffer empty.
        if (got <= 0) return got;
        bufferStart_ = 0;
        bufferEnd_ = static_cast<std::size_t>(got);
    }
    // Example: after a 4096-byte recv, a 1-byte read takes one byte and sets bufferStart_ to 1;
    // later reads drain the rest without a syscall.
    const std::size_t taken = std::min(size, bufferEnd_ - bufferStart_);
    std::memcpy(data, buffer_ + bufferStart_, taken);
    bufferStart_ += taken;
    return static_cast<ssize_t>(taken);
}

ssize_t ConnectionStream::write(const char* data, size_t size) {
    if (!is_writable()) return -1;
    if (ssl_) {
        const int sent = SSL_write(ssl_, data, clampedSize(size));
        return sent > 0 ? sent : -1;
    }
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    return send(connection_.socket(), data, size, MSG_NOSIGNAL);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = connection_.address();
    port = connection_.port();
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // On failure the family is marked unspecified, so numericAddress yields empty text and port
    // -1.
    if (getsockname(connection_.socket(), reinterpret_cast<sockaddr*>(&local), &length) != 0) local.ss_family = AF_UNSPEC;
    ip = numericAddress(local, port);
}

std::string numericAddress(const sockaddr_storage& address, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    port = -1;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    return text;
}

}  // namespace torvex::buildd
