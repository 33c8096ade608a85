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

constexpr std::size_t kMaxUploadBytes = 64u << 20;
// Requests are served on this many threads at once: a few clients that send
// slowly hold only their own.
constexpr std::size_t kWorkers = 64;
const Reply kInvalidToken{403, "ERROR>>invalid token"};

// Only ephemeral key exchange and authenticated encryption (TLS 1.2; the
// TLS 1.3 suites are all of that kind).
constexpr const char* kCipherSuites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

void send(httplib::Response& response, const Reply& reply) {
    response.status = reply.httpStatus;
    response.set_content(reply.body, "application/octet-stream");
}

bool isBuildType(const std::string& type) { return type == "IMPLEMENT" || type.rfind("IMPLEMENT_", 0) == 0; }

}  // namespace

std::set<std::string> loadTokens(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the tokens file " + path);
    std::set<std::string> tokens;
    std::string line;
    while (std::getline(in, line)) {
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
    if (options.certFile.empty())
        server_ = std::make_unique<httplib::Server>();
    else
        server_ = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
    if (!server_->is_valid()) throw std::runtime_error("cannot load the certificate or key");
    if (!options.certFile.empty()) {
        SSL_CTX* context = static_cast<httplib::SSLServer&>(*server_).ssl_context();
        if (SSL_CTX_set_cipher_list(context, kCipherSuites) != 1 ||
            SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1)
            throw std::runtime_error("cannot restrict the TLS cipher suites");
    }
    server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server_->set_payload_max_length(kMaxUploadBytes);
    server_->set_read_timeout(std::chrono::seconds(10));
    server_->set_write_timeout(std::chrono::seconds(30));
    server_->set_keep_alive_max_count(4);
    route();
}

BuildService::~BuildService() = default;

void BuildService::route() {
    // Runs once the head is in, before any body byte is read: what is refused
    // here costs the service nothing.
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        auto refuse = [&response](const Reply& reply) {
            send(response, reply);
            response.set_header("Connection", "close");  // the unread body must not pass for a request
            return httplib::Server::HandlerResponse::Handled;
        };
        if (request.has_header("Content-Encoding")) return refuse({415, "ERROR>>encoded bodies are not accepted"});
        if (request.has_header("Transfer-Encoding")) return refuse({411, "ERROR>>a Content-Length is required"});
        if (request.has_header("Range")) return refuse({416, "ERROR>>ranges are not served"});
        if (!knows(request.get_param_value("id"))) {
            return request.path == "/check_id.php" ? refuse({403, "INVALID"}) : refuse(kInvalidToken);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server_->Get("/check_id.php", [this](const httplib::Request& request, httplib::Response& response) {
        bool known = knows(request.get_param_value("id"));
        send(response, known ? Reply{200, "OK"} : Reply{403, "INVALID"});
    });

    server_->Post("/put_request.php", [this](const httplib::Request& request, httplib::Response& response) {
        std::string token = request.get_param_value("id");
        std::string requestId = request.get_param_value("req_id");
        std::string type = request.get_param_value("req_type");
        if (!knows(token)) return send(response, kInvalidToken);
        if (type == "CANCEL") return send(response, requests_.cancel(token, requestId));
        if (!isBuildType(type)) return send(response, {400, "ERROR>>unknown request type"});
        if (!request.has_file("in_file")) return send(response, {400, "ERROR>>no in_file part"});
        journal("request " + (BuildRequests::isValidRequestId(requestId) ? requestId : "(invalid id)") + ": " +
                type + " received");
        send(response, requests_.submit(token, requestId, request.get_file_value("in_file").content));
    });

    server_->Post("/get_result.php", [this](const httplib::Request& request, httplib::Response& response) {
        std::string token = request.get_param_value("id");
        if (!knows(token)) return send(response, kInvalidToken);
        send(response, requests_.poll(token, request.get_param_value("req_id")));
    });
}

std::string BuildService::bind() {
    int port = options_.port;
    if (port == 0)
        port = server_->bind_to_any_port(options_.host);
    else if (!server_->bind_to_port(options_.host, port))
        port = -1;
    if (port < 0) throw std::runtime_error("cannot listen on " + options_.host + ":" + std::to_string(options_.port));

    bool ipv6 = options_.host.find(':') != std::string::npos;
    std::string host = ipv6 ? "[" + options_.host + "]" : options_.host;
    return (options_.certFile.empty() ? "http://" : "https://") + host + ":" + std::to_string(port);
}

void BuildService::serve() { server_->listen_after_bind(); }

bool BuildService::isServing() const { return server_->is_running(); }

void BuildService::stop() { server_->stop(); }

}  // namespace torvex::buildd
