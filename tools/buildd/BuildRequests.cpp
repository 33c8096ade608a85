/*
 * Keeps the build requests, keyed by token and request id, and answers submit, poll and cancel.
 * submit reserves the key under mutex_, stores the upload in its own directory, builds one design
 * at a time under buildMutex_, and records the result or the error. poll derives a progress stage
 * from the time since the build finished, stepping by stepDelay_, and returns the result archive's
 * bytes only once every stage has passed. Each submit first expires finished requests older than
 * the ttl and removes their directories after the lock is released.
 */
#include "BuildRequests.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "Archives.h"
#include "DesignGenerator.h"
#include "Journal.h"
#include "NetlistLimits.h"

namespace fs = std::filesystem;

namespace torvex::buildd {

namespace {

// Shared by poll and cancel, so both answer an id they do not know the same way.
const Reply kUnknownRequest{404, "ERROR>>unknown request"};

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open and a failed write both leave the stream false, so both throw here.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened sets failbit without eofbit, so it throws instead of reading as
    // empty.
    if (!in.eof() && in.fail()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

}  // namespace

BuildRequests::BuildRequests(fs::path workDir, std::chrono::duration<double> stepDelay, ImageFormat imageFormat,
                             Limits limits)
    : workDir_(std::move(workDir)), stepDelay_(stepDelay), imageFormat_(imageFormat), limits_(limits) {}

// Callers hold mutex_. Each token keeps the slot number it first got, because emplace never
// overwrites: tokens a, b, a map to token-0, token-1, token-0. The token text never appears in the
// path.
fs::path BuildRequests::directoryOf(const std::string& token, const std::string& requestId) {
    const std::size_t slot = tokenSlots_.emplace(token, tokenSlots_.size()).first->second;
    return workDir_ / ("token-" + std::to_string(slot)) / requestId;
}

// Removes only built requests, so an entry that submit is still storing or building cannot vanish
// before its requests_.at lookup. Returns the directories so the caller can delete them outside
// the lock.
std::vector<fs::path> BuildRequests::expire() {
    std::vector<fs::path> stale;
    const auto now = std::chrono::steady_clock::now();
    for (auto it = requests_.begin(); it != requests_.end();) {
        // Still being stored or built: its upload is not complete yet.
        if (it->second.built && now - it->second.reserved > limits_.ttl) {
            // Computed before the entry is erased, while its key is still valid.
            stale.push_back(directoryOf(it->first.first, it->first.second));
            journal("request " + it->first.second + ": expired");
            it = requests_.erase(it);
        } else {
            ++it;
        }
    }
    return stale;
}

std::size_t BuildRequests::countOf(const std::string& token) const {
    std::size_t count = 0;
    for (const auto& [key, request] : requests_) count += key.first == token ? 1 : 0;
    return count;
}

// Allows 1 to 64 letters, digits, '-' and '_', so the id is always a single path component with no
// separators or dots.
bool BuildRequests::isValidRequestId(const std::string& requestId) {
    if (requestId.empty() || requestId.size() > 64) return false;
    for (char c : requestId) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Reply BuildRequests::submit(const std::string& token, const std::string& requestId, const std::string& archive) {
    if (!isValidRequestId(requestId)) return {400, "ERROR>>invalid request id"};
    const Key key{token, requestId};
    fs::path dir;
    std::vector<fs::path> stale;
    std::optional<Reply> refusal;
    {
        // Reserved first, so that two uploads with one id never share a directory.
        std::lock_guard<std::mutex> lock(mutex_);
        // Expiring first frees the space of old requests for this token before the count below is
        // taken.
        stale = expire();
        if (requests_.count(key)) {
            refusal = Reply{409, "ERROR>>request id already in use"};
        } else if (countOf(token) >= limits_.maxPerToken) {
            refusal = Reply{429, "ERROR>>too many requests; older ones expire in time"};
        } else {
            Request reserved;
            reserved.reserved = std::chrono::steady_clock::now();
            requests_.emplace(key, std::move(reserved));
            dir = directoryOf(token, requestId);
        }
    }
    std::error_code ec;
    // Deleting files can be slow, so it runs after the lock is released; errors are ignored.
    for (const fs::path& old : stale) fs::remove_all(old, ec);
    if (refusal) return *refusal;

    try {
        fs::create_directories(dir);
        writeFile(dir / "request.zip", archive);
    } catch (const std::exception& e) {
        // A full disk or a lost directory: nothing half-written stays, and the id may be used again.
        journal("request " + requestId + ": cannot be stored: " + e.what());
        // The key is erased after the files are removed, so a retry with the same id starts from
        // an empty directory.
        fs::remove_all(dir, ec);
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.erase(key);
        return {507, "ERROR>>the request could not be stored"};
    }

    std::string error;
    fs::path resultArchive = dir / "result.zip";
    try {
        // The netlist is read from the in-memory upload; request.zip only keeps a copy on disk.
        const std::string netlist = readNetlistEntry(archive);
        checkNetlistLimits(netlist);
        // Holds buildMutex_ only around generation and writing, so parsing and limit checks of
        // other uploads run in parallel.
        std::lock_guard<std::mutex> oneBuild(buildMutex_);
        writeResultArchive(resultArchive, generateDesign(netlist, imageFormat_));
        journal("request " + requestId + ": built");
    } catch (const DesignError& e) {
        error = e.what();
        journal("request " + requestId + ": " + error);
    } catch (const std::exception& e) {
        error = "internal error";
        journal("request " + requestId + ": internal error: " + e.what());
    }

    // The entry is still present, since expire skips unbuilt requests.
    std::lock_guard<std::mutex> lock(mutex_);
    Request& request = requests_.at(key);
    request.built = true;
    request.submitted = std::chrono::steady_clock::now();
    request.error = error;
    request.resultArchive = resultArchive;
    // A failed build still answers 200: the error is recorded and reported through poll.
    return {200, "OK"};
}

// A zero or negative stepDelay_ means done at once. Otherwise the stage is the whole number of
// steps elapsed, capped at kProgressSteps + 1; with a 1 s delay, 2.5 s after the build the stage
// is 2.
int BuildRequests::stageOf(const Request& request) const {
    if (stepDelay_.count() <= 0) return kProgressSteps + 1;
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - request.submitted;
    double steps = elapsed / stepDelay_;
    return steps > kProgressSteps + 1 ? kProgressSteps + 1 : static_cast<int>(steps);
}

BuildRequests::Request* BuildRequests::find(const std::string& token, const std::string& requestId) {
    auto found = requests_.find({token, requestId});
    return found == requests_.end() ? nullptr : &found->second;
}

Reply BuildRequests::poll(const std::string& token, const std::string& requestId) {
    fs::path resultArchive;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Request* request = find(token, requestId);
        if (!request) return kUnknownRequest;
        // Checked before the stage, so a cancelled request reads CANCELLED even after its build
        // has finished.
        if (request->cancelled) return {200, "CANCELLED>>"};
        int stage = request->built ? stageOf(*request) : 0;
        if (stage == 0) return {200, "NEW>>"};
        // Stages 1 to kProgressSteps read as a percentage; were kProgressSteps 4, stage 2 would
        // read 2*100/5 = 40, as "40>>".
        if (stage <= kProgressSteps) return {200, std::to_string(stage * 100 / (kProgressSteps + 1)) + ">>"};
        if (!request->error.empty()) return {200, "ERROR>>" + request->error};
        resultArchive = request->resultArchive;
    }
    // The file is read after mutex_ is released, so a large result does not hold up other
    // requests.
    try {
        return {200, "DONE>>" + readFile(resultArchive)};
    } catch (const std::exception& e) {
        journal("request " + requestId + ": " + e.what());
        return {500, "ERROR>>internal error"};
    }
}

Reply BuildRequests::cancel(const std::string& token, const std::string& requestId) {
    std::lock_guard<std::mutex> lock(mutex_);
    Request* request = find(token, requestId);
    if (!request) return kUnknownRequest;
    // A finished build stays finished.
    if (!request->built || stageOf(*request) <= kProgressSteps) request->cancelled = true;
    journal("request " + requestId + (request->cancelled ? ": cancelled" : ": cancel came after the end"));
    return {200, "OK"};
}

}  // namespace torvex::buildd
