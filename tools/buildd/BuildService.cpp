/*
 * Serves the build service over HTTP or HTTPS. A pre-routing hook reads only the request head and
 * turns away encoded, chunked, ranged or unknown-token requests. Three routes then pass the query
 * parameters to BuildRequests and copy its Reply into the response. BuildService owns the token
 * set, the request store and the GuardedServer. The constructor sets up the server and installs
 * the routes; bind() must then run before serve(), and stop() ends serve() from another thread.
 */
#include "BuildService.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "Journal.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#error "compile with the flags of pkg-config cpp-httplib: the library is built with OpenSSL"
#endif

namespace torvex::buildd {

namespace {

// Largest accepted body, 64 × 2^20 bytes, given to the server as its payload limit in the
// constructor.
constexpr std::size_t kMaxUploadBytes = 64u << 20;
// Shared by the pre-routing hook and both POST routes, so an unknown token gets the same answer on
// every path except /check_id.php.
const Reply kInvalidToken{403, "ERROR>>invalid token"};

// Every reply, errors included, goes out as application/octet-stream with the Reply's status.
void send(httplib::Response& response, const Reply& reply) {
    response.status = reply.httpStatus;
    response.set_content(reply.body, "application/octet-stream");
}

// rfind from position 0 only tests a prefix: "IMPLEMENT" and "IMPLEMENT_A" pass, "IMPLEMENTX" and
// "implement" do not.
bool isBuildType(const std::string& type) { return type == "IMPLEMENT" || type.rfind("IMPLEMENT_", 0) == 0; }

// duration_cast truncates toward zero, so 1.2345 s becomes 1234 ms.
std::chrono::milliseconds milliseconds(double seconds) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds));
}

GuardedServer::Limits limitsOf(const Options& options) {
    GuardedServer::Limits limits;
    limits.requestDeadline = milliseconds(options.requestDeadlineSeconds);
    limits.handshakeDeadline = milliseconds(options.handshakeDeadlineSeconds);
    limits.connectionsPerAddress = static_cast<std::size_t>(options.connectionsPerAddress);
    return limits;
}

}  // namespace

// Duplicate lines collapse in the set; the file must yield at least one non-empty token, or the
// call throws.
std::set<std::string> loadTokens(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the tokens file " + path);
    std::set<std::string> tokens;
    std::string line;
    while (std::getline(in, line)) {
        // Lets CRLF files give the same tokens as LF files: "abc\r" is stored as "abc".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) tokens.insert(line);
    }
    if (tokens.empty()) throw std::runtime_error("no tokens in " + path);
    return tokens;
}

BuildService::BuildService(const Options& options, std::set<std::string> tokens, const std::string& workDir)
    : options_(options),
      tokens_(std::move(tokens)),
      requests_(workDir, std::chrono::duration<double>(options.stepDelaySeconds), options.imageFormat,
                {std::chrono::duration<double>(options.requestTtlSeconds),
                 static_cast<std::size_t>(options.maxRequestsPerToken)}) {
    server_ = std::make_unique<GuardedServer>(
        limitsOf(options), options.certFile.empty() ? TlsContext() : makeServerTlsContext(options.certFile, options.keyFile));
    // Set before the routes exist; bodies above kMaxUploadBytes are refused by the server itself.
    server_->routes().set_payload_max_length(kMaxUploadBytes);
    route();
}

BuildService::~BuildService() = default;

void BuildService::route() {
    // Runs once the head is in, before any body byte is read: what is refused
    // here costs the service nothing.
    server_->routes().set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        auto refuse = [&response](const Reply& reply) {
            send(response, reply);
            // The body was never read, so the connection is closed rather than parsing leftover
            // body bytes as the next request.
            response.set_header("Connection", "close");  // the unread body must not pass for a request
            return httplib::Server::HandlerResponse::Handled;
        };
        if (request.has_header("Content-Encoding")) return refuse({415, "ERROR>>encoded bodies are not accepted"});
        if (request.has_header("Transfer-Encoding")) return refuse({411, "ERROR>>a Content-Length is required"});
        if (request.has_header("Range")) return refuse({416, "ERROR>>ranges are not served"});
        // A missing id reads as "", which loadTokens never stores, so it is refused here.
        // /check_id.php keeps its own "INVALID" answer.
        if (!knows(request.get_param_value("id"))) {
            return request.path == "/check_id.php" ? refuse({403, "INVALID"}) : refuse(kInvalidToken);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server_->routes().Get("/check_id.php", [this](const httplib::Request& request, httplib::Response& response) {
        // Only known tokens get past the pre-routing hook; the check here repeats it.
        bool known = knows(request.get_param_value("id"));
        send(response, known ? Reply{200, "OK"} : Reply{403, "INVALID"});
    });

    server_->routes().Post("/put_request.php", [this](const httplib::Request& request, httplib::Response& response) {
        std::string token = request.get_param_value("id");
        std::string requestId = request.get_param_value("req_id");
        std::string type = request.get_param_value("req_type");
        if (!knows(token)) return send(response, kInvalidToken);
        // CANCEL is handled before the type and file checks, so a cancel needs no in_file part.
        if (type == "CANCEL") return send(response, requests_.cancel(token, requestId));
        if (!isBuildType(type)) return send(response, {400, "ERROR>>unknown request type"});
        if (!request.has_file("in_file")) return send(response, {400, "ERROR>>no in_file part"});
        // An id that fails isValidRequestId is not written to the journal as sent.
        journal("request " + (BuildRequests::isValidRequestId(requestId) ? requestId : "(invalid id)") + ": " +
                type + " received");
        // Validating requestId and storing the upload are left to submit.
        send(response, requests_.submit(token, requestId, request.get_file_value("in_file").content));
    });

    server_->routes().Post("/get_result.php", [this](const httplib::Request& request, httplib::Response& response) {
        std::string token = request.get_param_value("id");
        if (!knows(token)) return send(response, kInvalidToken);
        send(response, requests_.poll(token, request.get_param_value("req_id")));
    });
}

std::string BuildService::bind() {
    const int port = server_->listen(options_.host, options_.port);

    // Any ':' marks an IPv6 literal, which gets brackets in the address: host "::1" and port 8080
    // give "[::1]:8080".
    bool ipv6 = options_.host.find(':') != std::string::npos;
    std::string host = ipv6 ? "[" + options_.host + "]" : options_.host;
    return (options_.certFile.empty() ? "http://" : "https://") + host + ":" + std::to_string(port);
}

void BuildService::serve() { server_->serve(); }

bool BuildService::isServing() const { return server_->isServing(); }

void BuildService::stop() { server_->stop(); }

}  // namespace torvex::buildd
