/*
 * Speaks the build service's HTTP protocol over cpp-httplib. The constructor validates the address
 * and starts a watchdog thread, and every request runs through watched(), which sets a deadline
 * the watchdog enforces by stopping the client's socket. exchange() sends GETs and empty form
 * POSTs, caps the answer size and either buffers the body or feeds a sink such as PolledPayload.
 * requestMutex_ sends requests one at a time; watchMutex_ guards the state shared with the
 * watchdog. Failures go to standard error as empty or failed results, not exceptions.
 */
#include "cloud/CloudClient.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "cloud/ErrorLine.h"
#include "cloud/RandomNames.h"
#include "cloud/UrlEncode.h"
#include "log/Logger.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#error "compile with the flags of pkg-config cpp-httplib: the library is built with OpenSSL"
#endif

namespace torvex {

namespace {

// The host of "host", "host:port" or "[v6]:port".
std::string hostOf(const std::string& authority) {
    // A bracketed IPv6 host is kept with its brackets, so "[::1]:8080" gives "[::1]". Otherwise
    // the host is cut at the first colon: "host:443" gives "host".
    if (!authority.empty() && authority.front() == '[') return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

bool isLoopback(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return host == "localhost" || host == "[::1]";
}

// "https://host:port" for the HTTP library plus the path every request goes under.
struct ServiceAddress {
    std::string origin;
    std::string basePath;
};

ServiceAddress parseServiceAddress(const std::string& url) {
    // Each rejection throws with the whole address and a short reason.
    auto invalid = [&url](const std::string& why) {
        return std::runtime_error("invalid build service address (" + why + "): " + url);
    };
    bool printable = std::all_of(url.begin(), url.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7F;
    });
    // Rejects any byte at or below space and anything outside printable ASCII, so no whitespace or
    // control characters reach the request line.
    if (!printable) throw invalid("spaces or control characters");

    std::size_t schemeEnd = url.find("://");
    // Without "://" the scheme is empty and the check below throws. The substr after it is
    // therefore reached only when the separator was found.
    std::string scheme = url.substr(0, schemeEnd == std::string::npos ? 0 : schemeEnd);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "https" && scheme != "http") throw invalid("it must start with https:// or http://");

    std::string rest = url.substr(schemeEnd + 3);
    std::size_t pathStart = rest.find('/');
    std::string authority = rest.substr(0, pathStart);
    std::string path = pathStart == std::string::npos ? std::string() : rest.substr(pathStart);
    if (authority.empty()) throw invalid("no host");
    if (authority.find('@') != std::string::npos) throw invalid("user names are not supported");
    // Searched over everything after the scheme, so "?" or "#" anywhere in the authority or path
    // is refused.
    if (rest.find_first_of("?#") != std::string::npos) throw invalid("no query or fragment allowed");
    // The token travels in every request: unencrypted only to a service on this machine.
    if (scheme == "http" && !isLoopback(hostOf(authority)))
        throw invalid("plain http is only allowed to a service on this machine; use https");
    while (!path.empty() && path.back() == '/') path.pop_back();
    return {scheme + "://" + authority, path};
}

// Answer bodies can be binary archives: the log gets a short, printable excerpt.
std::string excerpt(const std::string& body) {
    constexpr std::size_t kShown = 256;
    // Example: a 300-byte body shows its first 256 bytes, with non-printable bytes as dots,
    // followed by " ... (300 bytes)".
    std::string text = body.substr(0, kShown);
    for (char& c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) c = '.';
    }
    if (body.size() > kShown) text += " ... (" + std::to_string(body.size()) + " bytes)";
    return text;
}

void logAnswer(int httpStatus, const std::string& body) {
    // Returns before building the excerpt, so large bodies are not copied when debug logging is
    // off.
    if (!log.enabled(LogLevel::DEBUG)) return;
    log << LogLevel::DEBUG << "Response code: " << httpStatus << std::endl;
    log << LogLevel::DEBUG << "Response body: " << excerpt(body) << std::endl;
}

void reportFailure(const std::string& reason) { writeErrorLine("Request failed: " + reason); }

// The transport failure of a request in the user's words.
TokenCheck failureOf(httplib::Error error, long verifyResult) {
    switch (error) {
    case httplib::Error::Connection:
        return {TokenProblem::Unreachable, "the connection was refused or the host cannot be reached"};
    case httplib::Error::ConnectionTimeout:
        return {TokenProblem::Unreachable, "the connection timed out"};
    case httplib::Error::SSLConnection:
        return {TokenProblem::Handshake, "the TLS handshake failed; does the service speak HTTPS?"};
    case httplib::Error::SSLLoadingCerts:
        return {TokenProblem::Untrusted, "the trusted certificates could not be loaded"};
    case httplib::Error::SSLServerVerification:
        // X509_V_OK means the chain verified, so the failure lies in matching the name; otherwise
        // OpenSSL's own text for the verify error is used.
        return {TokenProblem::Untrusted, verifyResult == X509_V_OK
                                             ? std::string("the certificate does not name this host")
                                             : X509_verify_cert_error_string(verifyResult)};
    case httplib::Error::Read:
        return {TokenProblem::Unreachable, "no readable answer arrived"};
    case httplib::Error::Write:
        return {TokenProblem::Unreachable, "the request could not be sent"};
    default:
        return {TokenProblem::Unreachable, httplib::to_string(error)};
    }
}

// A service that closes while a request is still being written must not end
// the host process: TLS writes raise SIGPIPE there. The signal is held back
// for this thread while a request runs and dropped if it came from it.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // Records whether SIGPIPE was already pending before the guard. A signal that existed
        // earlier is then left for the previous mask, not swallowed.
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeGuard() {
        if (!alreadyPending_) {
            const timespec none{0, 0};
            // Zero timeout: drains every SIGPIPE raised during the request without ever waiting,
            // before the old mask is restored.
            while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool alreadyPending_ = false;
};

// How often the watchdog looks at a request in flight.
constexpr auto kWatchInterval = std::chrono::milliseconds(20);

// Writes a poll's payload to a file while it arrives, keeping its start in
// memory; the status text before ">>" is held apart, at most kStatusBytes.
class PolledPayload {
public:
    static constexpr std::size_t kStatusBytes = 256;

    explicit PolledPayload(const std::filesystem::path& file) : path_(file), out_(file, std::ios::binary | std::ios::trunc) {}

    bool take(const char* data, std::size_t length) {
        if (!out_) return false;
        if (!separated_) {
            head_.append(data, length);
            std::size_t separator = head_.find(">>");
            // Until ">>" arrives, chunks are gathered in head_, so a separator split across two
            // chunks is still found. A head over 256 bytes without one refuses the answer.
            if (separator == std::string::npos) return head_.size() <= kStatusBytes;  // no status is that long
            if (separator > kStatusBytes) return false;
            separated_ = true;
            status_ = head_.substr(0, separator);
            // Bytes after the separator in the same chunk are the payload's start. Example: chunks
            // "RUNN" and "ING>>abc" give status "RUNNING", and "abc" is written.
            std::string rest = head_.substr(separator + 2);
            head_.clear();
            return write(rest.data(), rest.size());
        }
        return write(data, length);
    }

    // The whole answer is in: the status and the payload's start, or nothing
    // (the file removed) when it was cut short.
    RequestStatus finish(bool arrived) {
        out_.close();
        // A cut answer, a failed write or an answer with no separator removes the partial file and
        // gives two empty strings.
        if (!arrived || !out_ || !separated_) {
            std::error_code ec;
            std::filesystem::remove(path_, ec);
            return {};
        }
        return {status_, shown_};
    }

private:
    bool write(const char* data, std::size_t length) {
        // Only the first kPayloadShown bytes are copied to memory; every byte still goes to the
        // file.
        if (shown_.size() < CloudClient::kPayloadShown)
            shown_.append(data, std::min(length, CloudClient::kPayloadShown - shown_.size()));
        out_.write(data, static_cast<std::streamsize>(length));
        return static_cast<bool>(out_);
    }

    std::filesystem::path path_;
    std::ofstream out_;
    std::string head_;
    bool separated_ = false;
    std::string status_;
    std::string shown_;
};

// What a poll answer says, given its HTTP status.
RequestStatus believed(int httpStatus, RequestStatus answer) {
    // A non-200 answer is kept only when it reports an ERROR status. Otherwise it reads as no
    // answer.
    if (httpStatus == 200 || answer.status == "ERROR") return answer;
    return {};
}

}  // namespace

CloudClient::CloudClient(const std::string& baseUrl, const std::string& id, CloudTimeouts timeouts,
                         std::size_t maxAnswerBytes)
    : id_(id), total_(timeouts.total), maxAnswerBytes_(maxAnswerBytes) {
    // Parsing throws before the client or the watchdog thread exists, so a bad address leaves
    // nothing to clean up.
    ServiceAddress address = parseServiceAddress(baseUrl);
    url_ = baseUrl;
    basePath_ = address.basePath;
    client_ = std::make_unique<httplib::Client>(address.origin);
    client_->set_connection_timeout(timeouts.connect);
    client_->set_read_timeout(timeouts.read);
    client_->set_write_timeout(timeouts.write);
    client_->set_url_encode(false);  // query values are encoded by target()
    client_->set_follow_location(false);  // a redirect must not carry the token elsewhere
    client_->enable_server_certificate_verification(true);
    // Started last, once client_ and every other member the watchdog reads are set.
    watchdog_ = std::thread([this] { watch(); });
}

CloudClient::~CloudClient() {
    {
        // closing_ is set under the mutex the watchdog waits on, so the notify below cannot be
        // lost between its check and its wait.
        std::lock_guard<std::mutex> lock(watchMutex_);
        closing_ = true;
    }
    watchCondition_.notify_all();
    watchdog_.join();
}

// The HTTP library's time-outs restart with every byte; this cuts a request
// off at its overall deadline, or at once when aborted, by shutting its socket
// down (again and again: a request may be between two connections).
void CloudClient::watch() {
    std::unique_lock<std::mutex> lock(watchMutex_);
    while (!closing_) {
        // With no request in flight it sleeps until notified, instead of waking every interval.
        if (!inFlight_) {
            watchCondition_.wait(lock);
            continue;
        }
        if (aborted_ || std::chrono::steady_clock::now() >= deadline_) {
            // expired_ is set only for a deadline, so an abort and a timeout report differently.
            // The lock is released around stop() so the sending thread can still reach
            // watchMutex_.
            expired_ = !aborted_;
            lock.unlock();
            client_->stop();
            lock.lock();
        }
        // Rechecks every 20 ms while the request runs, so stop() is repeated if the client
        // reconnects.
        watchCondition_.wait_for(lock, kWatchInterval);
    }
}

template <class Send>
bool CloudClient::watched(Send&& send, std::chrono::milliseconds limit) {
    // An abort raised before sending skips the request entirely; the caller then finds sent empty.
    if (aborted_) return false;
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        inFlight_ = true;
        expired_ = false;
        // With the default limit of milliseconds::max(), std::min picks total_, so now() is never
        // added to an overflowing span.
        deadline_ = std::chrono::steady_clock::now() + std::min(limit, total_);
    }
    watchCondition_.notify_all();
    {
        SigpipeGuard quiet;
        send();
    }
    std::lock_guard<std::mutex> lock(watchMutex_);
    inFlight_ = false;
    return !aborted_ && !expired_;
}

void CloudClient::abort() {
    // The notify wakes the watchdog at once, instead of after up to one interval.
    aborted_ = true;
    watchCondition_.notify_all();
}

void CloudClient::allowRequests() { aborted_ = false; }

std::string CloudClient::target(const char* script, const std::string& query) const {
    // Only the id is encoded here; callers encode the values inside `query` themselves.
    return basePath_ + script + "?id=" + urlEncode(id_) + query;
}

CloudClient::Answer CloudClient::exchange(const std::string& method, const std::string& target,
                                         const BodySink& sink, std::chrono::milliseconds limit) {
    httplib::Request request;
    request.method = method;
    request.path = target;
    if (method == "POST") request.set_header("Content-Type", "application/x-www-form-urlencoded");

    std::string body;
    std::size_t received = 0;
    bool tooLarge = false;
    bool refused = false;
    request.content_receiver = [&](const char* data, std::size_t length, uint64_t, uint64_t) {
        // Written as a subtraction, because received never exceeds maxAnswerBytes_ and received +
        // length could overflow. Example: with a limit of 100 and 90 received, a 20-byte chunk is
        // refused.
        if (length > maxAnswerBytes_ - received) {
            tooLarge = true;
            return false;
        }
        received += length;
        if (!sink) {
            body.append(data, length);
            return true;
        }
        // A sink that returns false stops the transfer, and refused later picks the error text.
        refused = !sink(data, length);
        return !refused;
    };

    // Serialises the caller's and the poll thread's requests on the one client and its watchdog
    // state.
    std::lock_guard<std::mutex> lock(requestMutex_);
    std::optional<httplib::Result> sent;
    const bool inTime = watched([&] { sent.emplace(client_->send(request)); }, limit);
    if (!sent || !*sent || !inTime) {
        std::string reason;
        TokenCheck failure{TokenProblem::Unreachable, {}};
        // Reasons are checked in priority order: cancellation, then the deadline, then the size
        // cap, then the sink. Only a plain transport error gets the classified failure.
        if (aborted_ || !sent)
            reason = "cancelled";
        else if (!inTime)
            reason = "no complete answer within " + std::to_string(std::min(limit, total_).count() / 1000) + " s";
        else if (tooLarge)
            reason = "answer larger than the limit of " + std::to_string(maxAnswerBytes_) + " bytes";
        else if (refused)
            reason = "answer refused: not a build status, or it could not be stored";
        else {
            reason = httplib::to_string(sent->error());
            failure = failureOf(sent->error(), client_->get_openssl_verify_result());
        }
        reportFailure(reason);
        // Non-transport failures reuse the stderr reason as the user-facing one, so it is never
        // empty.
        if (failure.reason.empty()) failure.reason = reason;
        return {false, 0, {}, std::move(failure)};
    }
    httplib::Result& result = *sent;
    // A streamed body is logged only by its size.
    logAnswer(result->status, sink ? "(" + std::to_string(received) + " bytes)" : body);
    return {true, result->status, std::move(body), {}};
}

TokenCheck CloudClient::checkToken() {
    // GET with an empty extra query, so only the encoded id goes out.
    Answer answer = exchange("GET", target("/check_id.php", ""));
    if (!answer.arrived) return answer.failure;
    // Needs status 200 and a body of exactly "OK"; a body with a trailing newline is rejected.
    if (answer.httpStatus == 200 && answer.body == "OK") return {};
    return {TokenProblem::Rejected, "the service answered with HTTP status " + std::to_string(answer.httpStatus)};
}

std::string CloudClient::requestImplementation(const std::string& archivePath, const std::string& suffix) {
    return submitImplementation(archivePath, suffix).requestId;
}

SubmittedRequest CloudClient::submitImplementation(const std::string& archivePath, const std::string& suffix) {
    std::string requestId = generateRequestId();
    // Read before the lock and before anything is sent, so an unreadable archive throws with
    // nothing on the wire.
    std::string archive = readFile(archivePath);
    std::string requestType = suffix.empty() ? "IMPLEMENT" : "IMPLEMENT_" + suffix;

    httplib::MultipartFormDataItems items{{"in_file", std::move(archive), "file_name", "application/octet-stream"}};
    std::string path = target("/put_request.php", "&req_id=" + urlEncode(requestId) + "&req_type=" + urlEncode(requestType));

    std::lock_guard<std::mutex> lock(requestMutex_);
    std::optional<httplib::Result> sent;
    // Bounded only by the overall deadline, as an upload may be large.
    const bool inTime = watched([&] { sent.emplace(client_->Post(path, items)); }, total_);
    if (!sent || !*sent || !inTime) {
        reportFailure(aborted_ || !sent ? "cancelled"
                      : !inTime     ? "no complete answer in time"
                                    : httplib::to_string(sent->error()));
        return {std::move(requestId), false};
    }
    httplib::Result& result = *sent;
    logAnswer(result->status, result->body);
    // The id is returned even when rejected, so the caller knows what was asked for.
    return {std::move(requestId), result->status == 200};
}

RequestStatus CloudClient::updateRequestStatus(const std::string& requestId) {
    Answer answer = exchange("POST", target("/get_result.php", "&req_id=" + urlEncode(requestId)));
    if (log.enabled(LogLevel::DEBUG)) log << LogLevel::DEBUG << "...:" << std::endl;
    // A missing answer has status 0 and an empty body, which gives empty results.
    return believed(answer.httpStatus, splitStatusAnswer(answer.body));
}

RequestStatus CloudClient::updateRequestStatus(const std::string& requestId, const std::filesystem::path& payloadFile) {
    PolledPayload payload(payloadFile);
    Answer answer = exchange("POST", target("/get_result.php", "&req_id=" + urlEncode(requestId)),
                             [&payload](const char* data, std::size_t length) { return payload.take(data, length); });
    RequestStatus status = payload.finish(answer.arrived);
    // Removes a file that arrived but that believed() will discard, so no leftover payload is
    // mistaken for a result.
    if (answer.arrived && answer.httpStatus != 200 && status.status != "ERROR") {
        std::error_code ec;
        std::filesystem::remove(payloadFile, ec);
    }
    return believed(answer.httpStatus, std::move(status));
}

void CloudClient::cancelImplementation(const std::string& requestId) {
    // Asked in passing: a cancel must not wait long for a service that keeps quiet.
    exchange("POST", target("/put_request.php", "&req_id=" + urlEncode(requestId) + "&req_type=CANCEL"), {},
             kCancelWait);
}

// Stops only the current socket; unlike abort() it sets no flag, so the next request runs
// normally.
void CloudClient::interrupt() { client_->stop(); }

std::string CloudClient::readFile(const std::string& path) {
    // A directory opens as a stream on Linux and reports a nonsense size.
    std::error_code ec;
    // Refuses directories and missing paths before the stream is opened.
    if (!std::filesystem::is_regular_file(path, ec)) throw std::runtime_error("Could not open file: " + path);
    // Opening at the end makes tellg the file size. An empty file reads as an empty string.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error("Could not open file: " + path);
    std::streamoff size = file.tellg();
    file.seekg(0);
    std::string content(size < 0 ? 0 : static_cast<std::size_t>(size), '\0');
    if (size < 0 || !file.read(content.data(), size)) throw std::runtime_error("Could not read file: " + path);
    return content;
}

RequestStatus splitStatusAnswer(const std::string& body) {
    // Splits at the first ">>" only: "DONE>>a>>b" gives status "DONE" and payload "a>>b".
    std::size_t separator = body.find(">>");
    if (separator == std::string::npos) return {};
    return {body.substr(0, separator), body.substr(separator + 2)};
}

}  // namespace torvex
