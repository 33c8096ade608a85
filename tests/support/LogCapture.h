#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "log/Logger.h"

namespace torvex::test {

// Shows every level and captures standard output for the lifetime of the
// object; lines() ends the capture.
class LogCapture {
public:
    explicit LogCapture(int32_t threshold = 0) : saved_(log.threshold()) {
        log.setThreshold(threshold);
        ::testing::internal::CaptureStdout();
    }
    ~LogCapture() {
        if (!finished_) ::testing::internal::GetCapturedStdout();
        log.setThreshold(saved_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The captured lines, without the time prefix: "[INFO] text".
    std::vector<std::string> lines() {
        finished_ = true;
        std::istringstream in(::testing::internal::GetCapturedStdout());
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) {
            auto bracket = line.find('[');
            result.push_back(bracket == std::string::npos ? line : line.substr(bracket));
        }
        return result;
    }

private:
    int32_t saved_;
    bool finished_ = false;
};

inline std::vector<std::string> linesContaining(const std::vector<std::string>& lines, const std::string& text) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
}

}  // namespace torvex::test
