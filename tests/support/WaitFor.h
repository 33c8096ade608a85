#pragma once

#include <chrono>
#include <thread>

namespace torvex::test {

// Polls `condition` until it holds or a generous deadline passes; true when it
// held. For waiting on other threads and on the virtual board's clock.
template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace torvex::test
