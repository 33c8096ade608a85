#pragma once

#include <chrono>
#include <string>

namespace torvex::test {

// A TCP connection to a loopback service from a chosen loopback address
// (127.0.0.2 and up are peers of their own), closed on destruction.
class RawConnection {
public:
    explicit RawConnection(int port, const std::string& from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool send(const std::string& bytes);
    // One answer: what arrives until its head and stated length are in, the
    // service closes or `wait` passes; at most 1 MiB.
    std::string receive(std::chrono::milliseconds wait);
    // True when the service has closed its side (or reset) within `wait`;
    // answer bytes on the way are read and dropped.
    bool closedWithin(std::chrono::milliseconds wait);

private:
    int fd_;
    bool connected_ = false;
};

}  // namespace torvex::test
