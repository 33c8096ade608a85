#pragma once

#include <algorithm>
#include <chrono>

namespace torvex::bench {

// Milliseconds of the fastest of `runs` calls: the machine is shared, the
// minimum is the honest figure.
template <class Step>
double bestOf(int runs, Step&& step) {
    using Clock = std::chrono::steady_clock;
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        step();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace torvex::bench
