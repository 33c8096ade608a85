#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace torvex {

// Paces a polling loop that found nothing to do: the first idle pass waits
// briefly, each further idle pass twice as long up to a ceiling, and any pass
// with work starts over. Keeps latency low under load and the core free when
// the line is quiet.
class IdleBackoff {
public:
    using Duration = std::chrono::microseconds;

    IdleBackoff(Duration shortest = Duration(50), Duration longest = Duration(1000))
        : shortest_(shortest), longest_(longest), next_(shortest) {}

    void idle() {
        std::this_thread::sleep_for(next_);
        next_ = std::min(next_ * 2, longest_);
    }
    void busy() { next_ = shortest_; }

private:
    Duration shortest_;
    Duration longest_;
    Duration next_;
};

}  // namespace torvex
