#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "DesignGenerator.h"

namespace torvex::buildd {

// An answer of the service: HTTP status and body.
struct Reply {
    int httpStatus;
    std::string body;
};

// The build requests the service knows, each owned by the token that sent it.
// A request moves through its stages by time: "NEW", then the progress numbers
// 25, 50 and 75, one step delay each, then "DONE" (with the result archive) or
// "ERROR" (with the reason), unless it was cancelled before.
class BuildRequests {
public:
    BuildRequests(std::filesystem::path workDir, std::chrono::duration<double> stepDelay, ImageFormat imageFormat);

    // Builds the uploaded archive at once; its outcome shows after the steps.
    Reply submit(const std::string& token, const std::string& requestId, const std::string& archive);
    Reply poll(const std::string& token, const std::string& requestId);
    Reply cancel(const std::string& token, const std::string& requestId);

    // Request ids become directory names: only short runs of [A-Za-z0-9_-].
    static bool isValidRequestId(const std::string& requestId);

private:
    struct Request {
        std::string owner;
        bool built = false;  // the outcome is known; stages count from `submitted`
        std::chrono::steady_clock::time_point submitted{};
        bool cancelled = false;
        std::string error;                // empty when the build succeeded
        std::filesystem::path resultArchive;
    };

    static constexpr int kProgressSteps = 3;

    // 0 = new, 1..kProgressSteps = building, above = finished.
    int stageOf(const Request& request) const;
    Request* find(const std::string& token, const std::string& requestId);

    std::filesystem::path workDir_;
    std::chrono::duration<double> stepDelay_;
    ImageFormat imageFormat_;
    std::mutex mutex_;
    std::map<std::string, Request> requests_;
};

}  // namespace torvex::buildd
