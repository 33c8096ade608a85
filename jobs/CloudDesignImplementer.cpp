/*
 * Builds a project on a remote build service. start checks the token, writes the netlist, packs it
 * and submits it; a worker thread then polls the request status, and update, called again and
 * again, turns each answer into a BuildStatus. The worker publishes its polled fields through
 * resultReady_, and they are read only under operationMutex_ and after a join. endPoll must run
 * before a new request or destruction, so that no worker outlives the object or reports on the
 * wrong build; a deadline set at each start bounds the polling.
 */
#include "jobs/CloudDesignImplementer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "cloud/ErrorLine.h"
#include "cloud/RequestArchive.h"
#include "cloud/ResultArchive.h"
#include "log/Logger.h"
#include "netlist/NetlistGeneration.h"
#include "netlist/NetlistSerializer.h"
#include "project/BlockSourceReader.h"
#include "project/ResourceCache.h"

namespace torvex {

namespace {

// How often a closing or restarting build looks whether its poll has ended.
constexpr auto kPollEndCheck = std::chrono::milliseconds(10);

// The service's reason for a failed build is logged, up to this length.
constexpr std::size_t kReasonShown = 512;

// A progress answer: a decimal integer after optional spaces and a sign,
// trailing text ignored. False when there is none or it does not fit an int.
bool parseProgress(const std::string& text, int& progress) {
    // strtol skips leading spaces and takes a sign, and leaves end at begin when no digit follows,
    // as for "abc" or "". For " 42 percent" it stops after 42 and the rest is ignored.
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(begin, &end, 10);
    // long may be wider than int, so a value that fits long can still be refused, such as
    // 3000000000 where long has 64 bits.
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
    progress = static_cast<int>(value);
    return true;
}

}  // namespace

BuildStatus statusAfterPollAnswer(const BuildStatus& current, const std::string& answer, const std::string& payload,
                                  const std::function<bool(const std::string& payload)>& installResult) {
    // A final status is never left, so a late answer cannot change a finished, failed or cancelled
    // build.
    if (current.isFinal()) return current;
    if (answer == "CANCELLED") return {BuildStatus::kCancelled, 0, {}};
    if (answer == "NEW") return {BuildStatus::kWaiting, 0, {}};
    if (answer == "ERROR") {
        log << LogLevel::ERROR << "The build service found an error in the design: "
            << payload.substr(0, kReasonShown) << std::endl;
        return {BuildStatus::kFailed, 0, build_messages::kDesignError};
    }
    if (answer == "DONE") {
        // Only DONE runs installResult, and a false return turns the finished build into a
        // failure.
        if (installResult(payload)) return {BuildStatus::kDone, 100.0, {}};
        return {BuildStatus::kFailed, 0, build_messages::kReceiveFailed};
    }
    // A numeric answer is progress clamped to 0..100: "150" gives 100 and "-5" gives 0.
    if (int progress = 0; parseProgress(answer, progress))
        return {BuildStatus::kBuilding, static_cast<double>(std::clamp(progress, 0, 100)), {}};
    // Any other text keeps the build going with progress -1, which updateLocked counts as an
    // unusable answer.
    return {BuildStatus::kBuilding, -1.0, build_messages::kUnknownStatus};
}

std::string build_messages::tokenFailure(const TokenCheck& check, const std::string& url) {
    switch (check.problem) {
    case TokenProblem::None:
        return "";
    case TokenProblem::Unreachable:
        return "Cannot reach the build service at " + url + ": " + check.reason + ".";
    case TokenProblem::Handshake:
        return "Secure connection to the build service at " + url + " failed: " + check.reason;
    case TokenProblem::Untrusted:
        return "The build service at " + url + " has an untrusted certificate: " + check.reason +
               ". Trust its authority (SSL_CERT_FILE) or check the address.";
    case TokenProblem::Rejected:
        return "The build service at " + url + " rejected the access token (" + check.reason + "). Request one at " +
               kSupportAddress + ".";
    }
    return "";
}

// spec_ belongs to the base and is built first from the moved spec, so paths_ reads the project
// directory from it and not from the moved-from parameter.
CloudDesignImplementer::CloudDesignImplementer(ProjectSpec spec, const FileSystemInterface& fileSystem,
                                               ProjectService& projectService, ResourceService& resourceService,
                                               const CircuitItemFactory& circuitItemFactory, std::string baseUrl,
                                               std::string token, std::string suffix, CloudTimeouts timeouts)
    : DesignImplementer(std::move(spec)),
      fileSystem_(&fileSystem),
      projectService_(&projectService),
      resourceService_(&resourceService),
      circuitItemFactory_(&circuitItemFactory),
      suffix_(std::move(suffix)),
      cloudClient_(baseUrl, token, timeouts),
      paths_{spec_.projectDirectory},
      buildTime_(timeouts.build) {}

CloudDesignImplementer::~CloudDesignImplementer() { endPoll(); }

void CloudDesignImplementer::start() {
    std::lock_guard<std::mutex> lock(operationMutex_);
    // Requests are allowed again first, so an abort from an earlier stop does not cut this start
    // short.
    cloudClient_.allowRequests();
    startLocked();
}

void CloudDesignImplementer::startLocked() {
    endPoll();  // a poll of an earlier request must not report on this one
    requestId_.clear();
    unusablePolls_ = 0;
    buildDeadline_ = std::chrono::steady_clock::now() + buildTime_;
    removeStaleStaging(paths_.buildDirectory());

    // A token that is refused or unreachable fails the build at once, with a message naming the
    // service address, and no netlist is generated.
    const TokenCheck check = cloudClient_.checkToken();
    if (!check.accepted()) {
        setStatus(BuildStatus::kFailed, 0, build_messages::tokenFailure(check, cloudClient_.url()));
        return;
    }
    try {
        // Writing the netlist would otherwise bring a vanished project back.
        const std::string project = paths_.project.string();
        if (!fileSystem_->isDirectory(project)) throw std::runtime_error("Project directory no longer exists: " + project);
        const std::string scratch = paths_.scratch().string();
        fileSystem_->deleteRecursively(scratch);
        if (fileSystem_->pathExists(scratch)) throw std::runtime_error("Could not delete " + scratch);
        generateNetlist();
        packAndSendSourceFiles();
    } catch (const std::exception& e) {
        log << LogLevel::ERROR << "Error generating build files: " << e.what() << std::endl;
        setStatus(BuildStatus::kFailed, 0, build_messages::kGenerationFailed);
        return;
    }
    setStatus(BuildStatus::kWaiting);
    launchPoll();
}

void CloudDesignImplementer::stop() {
    abort();  // a start on another thread gives up the lock at once
    std::lock_guard<std::mutex> lock(operationMutex_);
    endPoll();
    // Requests are allowed again only after endPoll, so the cancel request below is not itself
    // aborted.
    cloudClient_.allowRequests();
    cloudClient_.cancelImplementation(requestId_);
    setStatus(BuildStatus::kCancelled, 0, build_messages::kCancelled);
}

void CloudDesignImplementer::abort() { cloudClient_.abort(); }

void CloudDesignImplementer::update() {
    std::lock_guard<std::mutex> lock(operationMutex_);
    updateLocked();
}

void CloudDesignImplementer::updateLocked() {
    // The deadline is checked only while polling, so a build that has already ended is not failed
    // by it later.
    if (polling_ && std::chrono::steady_clock::now() >= buildDeadline_) {
        endPoll();
        setStatus(BuildStatus::kFailed, 0, build_messages::kBuildTimedOut);
        return;
    }
    // This acquire load pairs with poll's release store, so the polled fields are complete once it
    // reads true.
    if (!polling_ || !resultReady_.load(std::memory_order_acquire)) return;
    pollThread_.join();  // it has delivered its answer and is ending
    polling_ = false;
    // Nothing can be installed into a project that is gone, nor received into it.
    if (const std::string project = paths_.project.string(); !fileSystem_->isDirectory(project)) {
        writeErrorLine("Project directory no longer exists: " + project);
        setStatus(BuildStatus::kFailed, 0, build_messages::kReceiveFailed);
        return;
    }
    // An answer for a request other than the current one is dropped, and the current request is
    // polled afresh.
    if (polledRequestId_ != requestId_) {
        launchPoll();
        return;
    }
    std::string answer = std::move(polledStatus_);
    std::string payload = std::move(polledPayload_);
    polledPayload_.clear();
    try {
        BuildStatus next = statusAfterPollAnswer(getStatus(), answer, payload,
                                                 [this](const std::string&) { return unpackResult(); });
        // For DONE the archive was handed to the install; for any other answer the received file
        // is removed.
        if (answer != "DONE") removeResultArchive();
        // unusablePolls_ counts consecutive answers with negative progress. Any usable answer
        // resets it, and kMaxUnusablePolls of them in a row fail the build.
        unusablePolls_ = next.progress < 0 ? unusablePolls_ + 1 : 0;
        if (unusablePolls_ >= kMaxUnusablePolls) next = {BuildStatus::kFailed, 0, build_messages::kNoUsableAnswer};
        setStatus(next);
        if (!next.isFinal()) launchPoll();
    } catch (const std::exception& e) {
        log << LogLevel::ERROR << "Build update failed: " << e.what() << std::endl;
        setStatus(BuildStatus::kFailed, 0, build_messages::kReceiveFailed);
    }
}

void CloudDesignImplementer::generateNetlist() {
    BlockSourceReader sources(*fileSystem_, spec_.projectDirectory);
    auto netlist = std::make_shared<Netlist>(
        torvex_algo::generateNetlist(spec_, *circuitItemFactory_, sources.asSourceReader()));
    const std::string url = (paths_.netlistDirectory() / Netlist::kFileName).string();
    NetlistSerializer serializer;
    if (!resourceService_->save(serializer, url, ResourceDTO(std::move(netlist))))
        throw std::runtime_error("Could not write " + url);
}

void CloudDesignImplementer::packAndSendSourceFiles() {
    const std::filesystem::path archive = paths_.newRequestArchive();
    packRequestArchive(paths_.netlistDirectory(), archive);
    SubmittedRequest request = cloudClient_.submitImplementation(archive.string(), suffix_);
    // requestId_ is set only for an accepted request, so after this throw it stays as startLocked
    // cleared it.
    if (!request.accepted) throw std::runtime_error("The build service did not take the build request");
    requestId_ = std::move(request.requestId);
}

bool CloudDesignImplementer::unpackResult() {
    bool installed = installReceivedResultArchive(paths_.resultArchive(), paths_.buildDirectory());
    // The next assembly of the project must read the new build files.
    auto& cache = projectService_->specCache();
    // The cache under this project is emptied even when the install failed.
    cache.eraseUnder(cache.pathToHash({"projects", spec_.projectName}));
    return installed;
}

void CloudDesignImplementer::launchPoll() {
    // Cleared before the thread exists, so update never reads an earlier answer; thread creation
    // orders this store before the thread's work, so relaxed ordering is enough.
    resultReady_.store(false, std::memory_order_relaxed);
    try {
        pollThread_ = std::thread([this, requestId = requestId_] { poll(requestId); });
    } catch (const std::system_error& e) {
        // On failure polling_ stays false and the thread is not joinable, so neither update nor
        // endPoll waits for a thread that never ran.
        resultReady_.store(true, std::memory_order_relaxed);
        log << LogLevel::ERROR << "Could not start the build status poll: " << e.what() << std::endl;
        setStatus(BuildStatus::kFailed, 0, build_messages::kReceiveFailed);
        return;
    }
    polling_ = true;
}

void CloudDesignImplementer::poll(const std::string& requestId) {
    // If the status request throws, the default answer is still published, so a waiting endPoll or
    // update sees the poll end.
    RequestStatus answer;
    try {
        answer = cloudClient_.updateRequestStatus(requestId, paths_.resultArchive());
    } catch (const std::exception& e) {
        log << LogLevel::ERROR << "Build status poll failed: " << e.what() << std::endl;
    }
    // These writes run without operationMutex_; the release store below makes them visible to the
    // reader that acquires the flag.
    polledRequestId_ = requestId;
    polledStatus_ = std::move(answer.status);
    polledPayload_ = std::move(answer.payload);
    resultReady_.store(true, std::memory_order_release);
}

void CloudDesignImplementer::removeResultArchive() {
    std::error_code ec;
    std::filesystem::remove(paths_.resultArchive(), ec);
}

void CloudDesignImplementer::endPoll() {
    polling_ = false;
    if (!pollThread_.joinable()) return;
    // Its answer is of no use any more: cut the wait for the service short.
    while (!resultReady_.load(std::memory_order_acquire)) {
        cloudClient_.interrupt();
        std::this_thread::sleep_for(kPollEndCheck);
    }
    pollThread_.join();
    polledPayload_.clear();
    removeResultArchive();  // what the dropped poll received
}

}  // namespace torvex
