#pragma once

#include <stdexcept>
#include <string>

namespace torvex {

// Result codes of the C interface.
enum class Status : int {
    Failed = -1,
    InvalidHandle = -2,
    InvalidArgument = -3,
    NotFound = -4,
    // Not possible in the board's present state (a capture on a board that
    // does not run).
    WrongState = -5,
    Busy = -6,
    // A capture that has ended and holds no more frames.
    Ended = -7,
};

// A failure that knows which result code the caller should get, so that an
// error found deep down (an unknown signal name) reaches the C interface with
// its own code instead of the generic -1.
class Error : public std::runtime_error {
public:
    Error(Status status, const std::string& message) : std::runtime_error(message), status_(status) {}
    Status status() const { return status_; }
    int code() const { return static_cast<int>(status_); }

private:
    Status status_;
};

}  // namespace torvex
