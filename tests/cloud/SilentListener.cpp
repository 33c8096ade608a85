/*
 * Provides loopback sockets for network-failure tests: a listener that accepts connections and
 * drains them without ever writing, and a port that refuses connections. Its thread polls a wake
 * pipe, the listening socket and every accepted connection. The destructor writes one byte to the
 * pipe to end that loop, joins the thread, and only then closes the descriptors the thread used.
 */
#include "SilentListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace torvex::test {

int boundLoopbackSocket(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is left at zero, so the kernel picks a free port; getsockname reads the chosen port
    // back into address.
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind a loopback socket");
    port = ntohs(address.sin_port);
    return fd;
}

SilentListener::SilentListener() {
    listener_ = boundLoopbackSocket(port_);
    if (listen(listener_, 16) != 0 || pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("cannot listen");
    thread_ = std::thread([this] { run(); });
}

SilentListener::~SilentListener() {
    char stop = 1;
    (void)!write(wake_[1], &stop, 1);
    thread_.join();
    for (int fd : connections_) close(fd);
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

void SilentListener::run() {
    for (;;) {
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (int fd : connections_) fds.push_back({fd, POLLIN, 0});
        // If poll fails, for example when a signal interrupts it, the descriptor list is rebuilt
        // and polling starts again.
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        // The wake pipe is checked before anything else, so shutdown takes priority over pending
        // connections and data.
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) connections_.push_back(fd);
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            // A hangup can arrive as POLLHUP without POLLIN. The read then returns 0, and the
            // connection is closed and dropped. Data that arrives is only counted, never answered.
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) received_ += static_cast<std::size_t>(got);
            if (got <= 0) {
                close(fds[i].fd);
                // Erasing here is safe for the loop because it walks the fds copy, not
                // connections_.
                std::erase(connections_, fds[i].fd);
            }
        }
    }
}

int closedPort() {
    int port = 0;
    int fd = boundLoopbackSocket(port);
    close(fd);  // bound but never listening: nothing answers on it now
    return port;
}

}  // namespace torvex::test
