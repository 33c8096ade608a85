#pragma once

#include <algorithm>
#include <chrono>

#include "device/WakeEvent.h"

namespace torvex {

// Paces a polling loop that found nothing to do: the first idle pass waits
// briefly, each further idle pass twice as long up to a ceiling, and any pass
// with work starts over. Keeps latency low under load and the core free when
// the line is quiet. Another thread that knows work is coming (an answer to a
// request it just sent) cuts the wait short with wake().
class IdleBackoff {
public:
    using Duration = std::chrono::microseconds;

    IdleBackoff(Duration shortest = Duration(50), Duration longest = Duration(1000))
        : shortest_(shortest), longest_(longest), next_(shortest) {}

    // Called by the polling thread only.
    void idle() {
        if (wake_.waitFor(next_)) {
            next_ = shortest_;
        } else {
            next_ = std::min(next_ * 2, longest_);
        }
    }
    void busy() { next_ = shortest_; }
    // Waits `wait` (whether or not there was work) unless wake() comes
    // first; the next idle wait starts short again.
    void linger(Duration wait) {
        next_ = shortest_;
        wake_.waitFor(wait);
    }

    // Any thread: ends the current idle wait (or the next one) at once.
    void wake() { wake_.notify(); }

private:
    Duration shortest_;
    Duration longest_;
    Duration next_;
    WakeEvent wake_;
};

}  // namespace torvex
