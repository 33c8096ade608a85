#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace torvex::test {

// Captures standard output for the lifetime of the object; text() or lines()
// ends the capture. On its own it suits code whose log this process cannot
// reach directly (the shared library, whose threshold is set through its C
// interface); LogCapture (support/LogCapture.h) also sets the threshold of torvex::log.
class StdoutCapture {
public:
    StdoutCapture() { ::testing::internal::CaptureStdout(); }
    ~StdoutCapture() { text(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything written since construction.
    const std::string& text() {
        if (!finished_) {
            text_ = ::testing::internal::GetCapturedStdout();
            finished_ = true;
        }
        return text_;
    }

    // The captured lines, without the time prefix: "[INFO] text".
    std::vector<std::string> lines() {
        std::istringstream in(text());
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) {
            auto bracket = line.find('[');
            result.push_back(bracket == std::string::npos ? line : line.substr(bracket));
        }
        return result;
    }

    // True when some line reads "HH:MM:SS [<level>] <message>" exactly.
    bool hasLine(const char* level, const std::string& message) {
        const std::string wanted = std::string("[") + level + "] " + message;
        for (const std::string& line : lines()) {
            if (line == wanted) return true;
        }
        return false;
    }

    // True when some line begins "HH:MM:SS [<level>] <start>".
    bool hasLineStarting(const char* level, const std::string& start) {
        const std::string wanted = std::string("[") + level + "] " + start;
        for (const std::string& line : lines()) {
            if (line.starts_with(wanted)) return true;
        }
        return false;
    }

private:
    bool finished_ = false;
    std::string text_;
};

inline std::vector<std::string> linesContaining(const std::vector<std::string>& lines, const std::string& text) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
}

}  // namespace torvex::test
