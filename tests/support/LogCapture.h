#pragma once

#include <cstdint>

#include "log/Logger.h"
#include "support/StdoutCapture.h"

namespace torvex::test {

// Shows every message at or above `threshold` and captures standard output
// for the lifetime of the object; text() or lines() ends the capture. The
// previous threshold is restored afterwards.
class LogCapture : public StdoutCapture {
public:
    explicit LogCapture(int32_t threshold = 0) : saved_(log.threshold()) { log.setThreshold(threshold); }
    explicit LogCapture(LogLevel threshold) : LogCapture(static_cast<int32_t>(threshold)) {}
    ~LogCapture() {
        text();
        log.setThreshold(saved_);
    }

private:
    int32_t saved_;
};

}  // namespace torvex::test
