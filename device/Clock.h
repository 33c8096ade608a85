#pragma once

#include <chrono>
#include <functional>

namespace torvex {

// Where the device side reads the time. Production code uses the steady clock;
// tests pass a clock they move by hand, so nothing waits for real seconds.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

inline SteadyClock realSteadyClock() {
    return [] { return std::chrono::steady_clock::now(); };
}

// Decides when a periodic statistics line is due: once the whole seconds
// (truncated) since the last report reach the period.
class PeriodicReport {
public:
    enum class FirstReport { Immediately, AfterOnePeriod };

    PeriodicReport(double periodSeconds, FirstReport first, SteadyClock clock = realSteadyClock())
        : period_(periodSeconds),
          clock_(std::move(clock)),
          last_(first == FirstReport::Immediately ? std::chrono::steady_clock::time_point{} : clock_()) {}

    double periodSeconds() const { return period_; }

    // True when a report is due; the period then starts again from now.
    bool due() {
        auto now = clock_();
        auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(now - last_).count();
        if (static_cast<double>(wholeSeconds) < period_) return false;
        last_ = now;
        return true;
    }

private:
    double period_;
    SteadyClock clock_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace torvex
