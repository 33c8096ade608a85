#pragma once

namespace torvex::sim {

// Runs `body` and turns any exception (in practice running out of memory)
// into `onFailure`: nothing may cross the C boundary.
template <class Result, class Body>
Result guardedCall(Result onFailure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

}  // namespace torvex::sim
