#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "log/Logger.h"

namespace torvex::test {

// Shows every level and collects what the log writes to standard output
// until text() is called; restores the previous threshold afterwards.
class LogCapture {
public:
    explicit LogCapture(LogLevel threshold = LogLevel::DEBUG) : saved_(log.threshold()) {
        log.setThreshold(static_cast<int32_t>(threshold));
        ::testing::internal::CaptureStdout();
    }
    ~LogCapture() {
        if (!finished_) ::testing::internal::GetCapturedStdout();
        log.setThreshold(saved_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything logged since construction; ends the capture.
    const std::string& text() {
        if (!finished_) {
            text_ = ::testing::internal::GetCapturedStdout();
            finished_ = true;
        }
        return text_;
    }

    // True when some line reads "HH:MM:SS [<level>] <message>" exactly.
    bool hasLine(const char* level, const std::string& message) {
        const std::string wanted = std::string("[") + level + "] " + message;
        std::istringstream lines(text());
        for (std::string line; std::getline(lines, line);) {
            if (line.size() > 9 && line.compare(9, std::string::npos, wanted) == 0) return true;
        }
        return false;
    }

private:
    int32_t saved_;
    bool finished_ = false;
    std::string text_;
};

}  // namespace torvex::test
