/*
 * Implements RawConnection, a TCP client that talks to a local service byte by byte. The
 * constructor binds a chosen loopback source address before connecting; send reports whether every
 * byte went out, and receive and closedWithin poll against one deadline each. complete decides
 * when an HTTP answer has fully arrived, so receive can return before the deadline.
 */
#include "RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace torvex::test {

namespace {

sockaddr_in loopback(const std::string& address, int port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(static_cast<uint16_t>(port));
    // Parsed as an IPv4 dotted address; port 0 lets the system pick the source port.
    inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr);
    return socketAddress;
}

bool complete(const std::string& answer) {
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos) return false;
    const std::size_t length = answer.find("Content-Length: ");
    if (length == std::string::npos || length > headEnd) return false;
    // Matches Content-Length only in this exact case; 16 is the length of the text searched for.
    // E.g. a head ending at 40 with length 5 is complete at 49 bytes; without the header the
    // answer never counts as complete.
    return answer.size() >= headEnd + 4 + std::stoul(answer.substr(length + 16));
}

// Milliseconds left until `deadline`, at least 0.
int leftUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

RawConnection::RawConnection(int port, const std::string& from) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    const sockaddr_in source = loopback(from, 0);
    const sockaddr_in service = loopback("127.0.0.1", port);
    // Binding first fixes the source address; if either step fails, send returns false from then
    // on.
    connected_ = bind(fd_, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0 &&
                 connect(fd_, reinterpret_cast<const sockaddr*>(&service), sizeof service) == 0;
}

RawConnection::~RawConnection() { close(fd_); }

bool RawConnection::send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
    return connected_ && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string RawConnection::receive(std::chrono::milliseconds wait) {
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buffer[16 * 1024];
    while (answer.size() < (1u << 20) && !complete(answer)) {
        pollfd readable{fd_, POLLIN, 0};
        const int left = leftUntil(deadline);
        // Each poll waits only for the time left, so the whole call stays within wait.
        if (left == 0 || poll(&readable, 1, left) <= 0) break;
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer;
}

bool RawConnection::closedWithin(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    for (;;) {
        pollfd readable{fd_, POLLIN, 0};
        const int left = leftUntil(deadline);
        if (left == 0 || poll(&readable, 1, left) <= 0) return false;
        // Zero means an orderly close and negative a reset; data that arrives is dropped and
        // reading goes on.
        if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
}

}  // namespace torvex::test
