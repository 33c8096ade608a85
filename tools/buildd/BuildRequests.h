#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
//
// Request ids are scoped per token: another token's ids can neither be seen
// nor blocked. A request and its files are forgotten `ttl` after its upload;
// a token may have at most `maxPerToken` requests at once. An upload that
// cannot be stored leaves no file behind and its id free.
class BuildRequests {
public:
    struct Limits {
        std::chrono::duration<double> ttl{86400.0};
        std::size_t maxPerToken = 100;
    };

    BuildRequests(std::filesystem::path workDir, std::chrono::duration<double> stepDelay, ImageFormat imageFormat,
                  Limits limits);

    // Builds the uploaded archive at once; its outcome shows after the steps.
    Reply submit(const std::string& token, const std::string& requestId, const std::string& archive);
    Reply poll(const std::string& token, const std::string& requestId);
    Reply cancel(const std::string& token, const std::string& requestId);

    // Request ids become directory names: only short runs of [A-Za-z0-9_-].
    static bool isValidRequestId(const std::string& requestId);

private:
    using Key = std::pair<std::string, std::string>;  // token, request id

    struct Request {
        bool built = false;  // the outcome is known; stages count from `submitted`
        std::chrono::steady_clock::time_point reserved{};
        std::chrono::steady_clock::time_point submitted{};
        bool cancelled = false;
        std::string error;                // empty when the build succeeded
        std::filesystem::path resultArchive;
    };

    static constexpr int kProgressSteps = 3;

    // 0 = new, 1..kProgressSteps = building, above = finished.
    int stageOf(const Request& request) const;
    Request* find(const std::string& token, const std::string& requestId);
    // The directory of a token's requests; needs mutex_.
    std::filesystem::path directoryOf(const std::string& token, const std::string& requestId);
    // Forgets expired requests; needs mutex_. Their directories are returned for removal.
    std::vector<std::filesystem::path> expire();
    std::size_t countOf(const std::string& token) const;

    std::filesystem::path workDir_;
    std::chrono::duration<double> stepDelay_;
    ImageFormat imageFormat_;
    Limits limits_;
    std::mutex mutex_;
    std::map<Key, Request> requests_;
    std::map<std::string, std::size_t> tokenSlots_;  // a directory number per token
    std::mutex buildMutex_;  // one build at a time: its memory is the service's budget
};

}  // namespace torvex::buildd
