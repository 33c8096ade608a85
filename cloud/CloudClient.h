#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Client;
}

namespace torvex {

// How long a request may wait before it counts as failed, so that a silent
// service turns into a failed request instead of a hung build.
struct CloudTimeouts {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds read{30'000};   // between two arrivals of answer bytes
    std::chrono::milliseconds write{30'000};  // between two departures of request bytes
    // One whole exchange, however steadily a slow peer trickles its bytes.
    std::chrono::milliseconds total{600'000};
    // A whole build, from its start to its last poll.
    std::chrono::milliseconds build{7'200'000};
};

// A build request as sent: its fresh id, and whether the service took it
// (answered with a 2xx status).
struct SubmittedRequest {
    std::string requestId;
    bool accepted = false;
};

// One poll answer, split at its first ">>".
struct RequestStatus {
    std::string status;
    std::string payload;

    bool operator==(const RequestStatus&) const = default;
};

// Why a token check failed, so that the user looks for the right problem.
enum class TokenProblem {
    None,        // the service took the token
    Unreachable, // no connection, or no answer on it
    Handshake,   // the TLS handshake failed (a service that does not speak HTTPS)
    Untrusted,   // the service's certificate is not trusted for this address
    Rejected,    // the service answered and refused the token
};

struct TokenCheck {
    TokenProblem problem = TokenProblem::None;
    std::string reason;  // a few words for the user; empty when accepted

    bool accepted() const { return problem == TokenProblem::None; }
};

// An answer larger than this (a finished build's poll carries its whole
// result archive) is refused as soon as it grows past it.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{256} << 20;

// The host side of the build service's protocol: token check, build request
// upload, poll and cancel. Every query value is URL-encoded, certificates are
// verified against the system's trust store (OpenSSL's SSL_CERT_FILE and
// SSL_CERT_DIR apply), and the token is never written to the log or to
// standard error. A request that gets no answer is reported on standard error
// as "Request failed: <reason>" and counts as failed; nothing is thrown for it.
//
// One client belongs to one build job. Its requests may come from two threads
// (the caller's and the poll thread); they are sent one at a time.
class CloudClient {
public:
    // baseUrl: "https://host[:port][/path]" (or "http://" for a local service).
    // Throws std::runtime_error for an address of any other form. Answers
    // larger than `maxAnswerBytes` are refused.
    CloudClient(const std::string& baseUrl, const std::string& id, CloudTimeouts timeouts = {},
                std::size_t maxAnswerBytes = kMaxAnswerBytes);
    ~CloudClient();
    CloudClient(const CloudClient&) = delete;
    CloudClient& operator=(const CloudClient&) = delete;

    // True only when the service answers exactly "OK".
    bool checkID() { return checkToken().accepted(); }
    // As checkID, saying why a refused check failed.
    TokenCheck checkToken();

    // The service's address as given, without any query (the token stays out).
    const std::string& url() const { return url_; }

    // Sends the archive as a new build request ("IMPLEMENT", or "IMPLEMENT_" +
    // suffix) and returns the request's fresh id, also when the upload got no
    // answer (a later poll then finds nothing). Throws the readFile error for an
    // unreadable archive, before anything is sent.
    std::string requestImplementation(const std::string& archivePath, const std::string& suffix);

    // As requestImplementation, also telling whether the service took the
    // request, so that a build can fail at once instead of polling for a
    // request the service never saw.
    SubmittedRequest submitImplementation(const std::string& archivePath, const std::string& suffix);

    // One poll; empty status and payload when no answer arrived.
    RequestStatus updateRequestStatus(const std::string& requestId);
    // As above, with the payload streamed to `payloadFile` (replaced; removed
    // again when no answer arrived) and only its first kPayloadShown bytes
    // returned; an answer larger than the limit counts as none.
    RequestStatus updateRequestStatus(const std::string& requestId, const std::filesystem::path& payloadFile);
    static constexpr std::size_t kPayloadShown = 4096;

    // Asks the service to cancel the request, waiting at most kCancelWait;
    // the answer is not examined.
    void cancelImplementation(const std::string& requestId);
    static constexpr std::chrono::milliseconds kCancelWait{2000};

    // Makes a request that is waiting for its answer fail at once (for a job
    // that is being closed). Later requests work normally.
    void interrupt();
    // From any thread: the request in flight and every later one fail at
    // once, until allowRequests().
    void abort();
    void allowRequests();

    // The whole file, binary. Throws std::runtime_error "Could not open file: "
    // or "Could not read file: " followed by the path.
    static std::string readFile(const std::string& path);

private:
    struct Answer {
        bool arrived = false;
        int httpStatus = 0;
        std::string body;
        TokenCheck failure;  // why it did not arrive
    };
    // Takes the answer's body piece by piece; false refuses the answer.
    using BodySink = std::function<bool(const char* data, std::size_t length)>;
    // Sends a GET, or a POST of an empty form, and collects the answer (in
    // memory, or into `sink`), at most maxAnswerBytes_.
    Answer exchange(const std::string& method, const std::string& target, const BodySink& sink = {},
                    std::chrono::milliseconds limit = std::chrono::milliseconds::max());
    // Runs one request under the abort flag and a deadline: the overall one,
    // or `limit` when shorter. False when it was cut off.
    template <class Send>
    bool watched(Send&& send, std::chrono::milliseconds limit);
    void watch();  // the watchdog thread's body
    std::string target(const char* script, const std::string& query) const;

    std::string url_;
    std::string basePath_;
    std::string id_;
    std::chrono::milliseconds total_;
    std::size_t maxAnswerBytes_;
    std::mutex requestMutex_;
    std::unique_ptr<httplib::Client> client_;

    std::atomic<bool> aborted_{false};
    std::mutex watchMutex_;
    std::condition_variable watchCondition_;
    bool inFlight_ = false;
    bool expired_ = false;
    bool closing_ = false;
    std::chrono::steady_clock::time_point deadline_{};
    std::thread watchdog_;
};

// Splits a poll answer at its first ">>"; an answer without one gives two empty strings.
RequestStatus splitStatusAnswer(const std::string& body);

}  // namespace torvex
