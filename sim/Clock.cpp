/*
 * Reads std::chrono::steady_clock as nanoseconds since its unspecified, monotonic epoch.
 */
#include "sim/Clock.h"

#include <chrono>

namespace torvex::sim {

int64_t SteadyClock::nowNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace torvex::sim
