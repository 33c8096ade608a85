#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <functional>
#include <string>
#include <thread>

#include "catalog/CircuitItemFactory.h"
#include "cloud/BuildPaths.h"
#include "cloud/CloudClient.h"
#include "jobs/DesignImplementer.h"
#include "filesystem/FileSystemInterface.h"
#include "projectservice/ProjectService.h"
#include "project/ResourceService.h"

namespace torvex {

// The address users are sent to for an access token.
inline constexpr const char* kSupportAddress = "support@torvex.example";

// Status messages of a failed or unclear build, as the caller sees them.
namespace build_messages {
inline const std::string kGenerationFailed = "Error generating build files. Verify your circuits.";
inline const std::string kDesignError = "Design error detected. Verify your circuits.";
inline const std::string kReceiveFailed = "Error receiving the files.";
inline const std::string kCancelled = "Build cancelled by the user.";
inline const std::string kUnknownStatus = "Unknown status.";
// A failed token check, naming the service and the reason.
std::string tokenFailure(const TokenCheck& check, const std::string& url);
inline const std::string kNoUsableAnswer = "The build service gave no usable answer to 10 polls in a row.";
inline const std::string kBuildTimedOut = "The build did not finish in the time allowed.";
}  // namespace build_messages

// The status a build standing at `current` moves to on a poll answer (its
// status text and payload): "NEW", "CANCELLED", "ERROR", "DONE" or the
// progress as a decimal integer (leading white space and a sign allowed,
// trailing text ignored, clamped to 0..100); anything else is building with
// progress -1 and "Unknown status.". A final status stays as it is: polling
// has ended with it. A "DONE" payload goes to `installResult`, which installs
// the result archive and tells whether it was taken; its exceptions propagate.
BuildStatus statusAfterPollAnswer(const BuildStatus& current, const std::string& answer, const std::string& payload,
                                  const std::function<bool(const std::string& payload)>& installResult);

// A build on the remote build service: start() checks the token, writes the
// project's netlist, packs and uploads it (all on the caller's thread); each
// update() consumes the answer of the poll in flight, if it has arrived, and
// sends the next one from a poll thread; a finished build's result is
// installed into the project's build directory.
//
// Polling belongs to one request: it ends with a final status, with stop(),
// and with a failed start, after which update() changes nothing. A restart,
// stop() and destruction first end a poll still in flight (it is interrupted
// and its answer dropped), so there is never more than one poll thread and
// closing a build does not wait for a slow service.
//
// A build fails with kNoUsableAnswer after kMaxUnusablePolls polls in a row
// without an answer or with an unknown one, and with kBuildTimedOut once the
// timeouts' `build` time has passed since start().
//
// start, stop and update run one at a time; stop() and abort() from another
// thread end a start or poll in flight at once.
class CloudDesignImplementer : public DesignImplementer {
public:
    // None of the references is owned; all must outlive the implementer.
    // Throws std::runtime_error for a service address the client refuses.
    CloudDesignImplementer(ProjectSpec spec, const FileSystemInterface& fileSystem, ProjectService& projectService,
                           ResourceService& resourceService, const CircuitItemFactory& circuitItemFactory,
                           std::string baseUrl, std::string token, std::string suffix, CloudTimeouts timeouts = {});
    ~CloudDesignImplementer() override;

    static constexpr int kMaxUnusablePolls = 10;

    void start() override;
    void stop() override;
    void update() override;
    void abort() override;

    // Steps of start(); each throws std::runtime_error on failure.
    void generateNetlist();
    void packAndSendSourceFiles();
    // Installs a finished build's result archive, as received by the last
    // poll; false when it was refused (the previous build directory is then
    // untouched and the archive deleted). Never throws.
    bool unpackResult();

private:
    void startLocked();
    void updateLocked();
    void launchPoll();
    void poll(const std::string& requestId);  // the poll thread's body
    void endPoll();
    void removeResultArchive();

    const FileSystemInterface* fileSystem_;
    ProjectService* projectService_;
    ResourceService* resourceService_;
    const CircuitItemFactory* circuitItemFactory_;
    std::string suffix_;
    std::string requestId_;
    CloudClient cloudClient_;
    BuildPaths paths_;
    std::chrono::milliseconds buildTime_;
    std::chrono::steady_clock::time_point buildDeadline_{};
    int unusablePolls_ = 0;
    std::mutex operationMutex_;  // held by start, stop and update

    // Written by the poll thread before it sets resultReady_ (release), read
    // by the caller's thread only after it sees resultReady_ (acquire).
    std::string polledRequestId_;
    std::string polledStatus_;
    std::string polledPayload_;
    std::atomic<bool> resultReady_{true};  // a poll answer is waiting, or no poll runs

    bool polling_ = false;  // a poll for the current request is in flight or its answer waiting
    std::thread pollThread_;
};

}  // namespace torvex
