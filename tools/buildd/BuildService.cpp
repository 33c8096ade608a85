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
const Reply kInvalidToken{403, "ERROR>>invalid token"};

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
      requests_(workDir, std::chrono::duration<double>(options.stepDelaySeconds), options.imageFormat) {
    if (options.certFile.empty())
        server_ = std::make_unique<httplib::Server>();
    else
        server_ = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
    if (!server_->is_valid()) throw std::runtime_error("cannot load the certificate or key");
    server_->set_payload_max_length(kMaxUploadBytes);
    server_->set_read_timeout(std::chrono::seconds(30));
    server_->set_write_timeout(std::chrono::seconds(30));
    route();
}

BuildService::~BuildService() = default;

void BuildService::route() {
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
