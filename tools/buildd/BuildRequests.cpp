#include "BuildRequests.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "Archives.h"
#include "DesignGenerator.h"
#include "Journal.h"

namespace fs = std::filesystem;

namespace torvex::buildd {

namespace {

const Reply kUnknownRequest{404, "ERROR>>unknown request"};

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

}  // namespace

BuildRequests::BuildRequests(fs::path workDir, std::chrono::duration<double> stepDelay, ImageFormat imageFormat)
    : workDir_(std::move(workDir)), stepDelay_(stepDelay), imageFormat_(imageFormat) {}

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
    {
        // Reserved first, so that two uploads with one id never share a directory.
        std::lock_guard<std::mutex> lock(mutex_);
        Request reserved;
        reserved.owner = token;
        if (!requests_.emplace(requestId, std::move(reserved)).second) return {409, "ERROR>>request id already in use"};
    }

    std::string error;
    fs::path dir = workDir_ / requestId;
    fs::path resultArchive = dir / "result.zip";
    try {
        fs::create_directories(dir);
        writeFile(dir / "request.zip", archive);
        writeResultArchive(resultArchive, generateDesign(readNetlistEntry(archive), imageFormat_));
        journal("request " + requestId + ": built");
    } catch (const DesignError& e) {
        error = e.what();
        journal("request " + requestId + ": " + error);
    } catch (const std::exception& e) {
        error = "internal error";
        journal("request " + requestId + ": internal error: " + e.what());
    }

    std::lock_guard<std::mutex> lock(mutex_);
    Request& request = requests_.at(requestId);
    request.built = true;
    request.submitted = std::chrono::steady_clock::now();
    request.error = error;
    request.resultArchive = resultArchive;
    return {200, "OK"};
}

int BuildRequests::stageOf(const Request& request) const {
    if (stepDelay_.count() <= 0) return kProgressSteps + 1;
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - request.submitted;
    double steps = elapsed / stepDelay_;
    return steps > kProgressSteps + 1 ? kProgressSteps + 1 : static_cast<int>(steps);
}

BuildRequests::Request* BuildRequests::find(const std::string& token, const std::string& requestId) {
    auto found = requests_.find(requestId);
    // Somebody else's request is as unknown as a request that never existed.
    return found == requests_.end() || found->second.owner != token ? nullptr : &found->second;
}

Reply BuildRequests::poll(const std::string& token, const std::string& requestId) {
    fs::path resultArchive;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Request* request = find(token, requestId);
        if (!request) return kUnknownRequest;
        if (request->cancelled) return {200, "CANCELLED>>"};
        int stage = request->built ? stageOf(*request) : 0;
        if (stage == 0) return {200, "NEW>>"};
        if (stage <= kProgressSteps) return {200, std::to_string(stage * 100 / (kProgressSteps + 1)) + ">>"};
        if (!request->error.empty()) return {200, "ERROR>>" + request->error};
        resultArchive = request->resultArchive;
    }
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
