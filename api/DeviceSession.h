#pragma once

#include <string>

namespace torvex::api {

// One open board behind a device handle.
class DeviceSession {
public:
    explicit DeviceSession(std::string serial) : serial_(std::move(serial)) {}
    const std::string& serial() const { return serial_; }

private:
    std::string serial_;
};

}  // namespace torvex::api
