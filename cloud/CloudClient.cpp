#include "cloud/CloudClient.h"

#include <httplib.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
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
    auto invalid = [&url](const std::string& why) {
        return std::runtime_error("invalid build service address (" + why + "): " + url);
    };
    bool printable = std::all_of(url.begin(), url.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7F;
    });
    if (!printable) throw invalid("spaces or control characters");

    std::size_t schemeEnd = url.find("://");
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
    std::string text = body.substr(0, kShown);
    for (char& c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) c = '.';
    }
    if (body.size() > kShown) text += " ... (" + std::to_string(body.size()) + " bytes)";
    return text;
}

void logAnswer(int httpStatus, const std::string& body) {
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

}  // namespace

CloudClient::CloudClient(const std::string& baseUrl, const std::string& id, CloudTimeouts timeouts) : id_(id) {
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
}

CloudClient::~CloudClient() = default;

std::string CloudClient::target(const char* script, const std::string& query) const {
    return basePath_ + script + "?id=" + urlEncode(id_) + query;
}

CloudClient::Answer CloudClient::exchange(const std::string& method, const std::string& target) {
    httplib::Request request;
    request.method = method;
    request.path = target;
    if (method == "POST") request.set_header("Content-Type", "application/x-www-form-urlencoded");

    std::string body;
    bool tooLarge = false;
    request.content_receiver = [&](const char* data, std::size_t length, uint64_t, uint64_t) {
        if (length > kMaxAnswerBytes - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    };

    std::lock_guard<std::mutex> lock(requestMutex_);
    httplib::Result result = client_->send(request);
    if (!result) {
        const std::string reason = tooLarge ? "answer larger than " + std::to_string(kMaxAnswerBytes) + " bytes"
                                            : httplib::to_string(result.error());
        reportFailure(reason);
        TokenCheck failure = failureOf(result.error(), client_->get_openssl_verify_result());
        if (tooLarge) failure.reason = reason;
        return {false, {}, 0, std::move(failure)};
    }
    logAnswer(result->status, body);
    return {true, std::move(body), result->status, {}};
}

TokenCheck CloudClient::checkToken() {
    Answer answer = exchange("GET", target("/check_id.php", ""));
    if (!answer.arrived) return answer.failure;
    if (answer.body == "OK") return {};
    return {TokenProblem::Rejected, "the service answered with HTTP status " + std::to_string(answer.status)};
}

std::string CloudClient::requestImplementation(const std::string& archivePath, const std::string& suffix) {
    return submitImplementation(archivePath, suffix).requestId;
}

SubmittedRequest CloudClient::submitImplementation(const std::string& archivePath, const std::string& suffix) {
    std::string requestId = generateRequestId();
    std::string archive = readFile(archivePath);
    std::string requestType = suffix.empty() ? "IMPLEMENT" : "IMPLEMENT_" + suffix;

    httplib::MultipartFormDataItems items{{"in_file", std::move(archive), "file_name", "application/octet-stream"}};
    std::string path = target("/put_request.php", "&req_id=" + urlEncode(requestId) + "&req_type=" + urlEncode(requestType));

    std::lock_guard<std::mutex> lock(requestMutex_);
    httplib::Result result = client_->Post(path, items);
    if (!result) {
        reportFailure(httplib::to_string(result.error()));
        return {std::move(requestId), false};
    }
    logAnswer(result->status, result->body);
    return {std::move(requestId), result->status >= 200 && result->status < 300};
}

RequestStatus CloudClient::updateRequestStatus(const std::string& requestId) {
    Answer answer = exchange("POST", target("/get_result.php", "&req_id=" + urlEncode(requestId)));
    if (log.enabled(LogLevel::DEBUG)) log << LogLevel::DEBUG << "...:" << std::endl;
    return splitStatusAnswer(answer.body);
}

void CloudClient::cancelImplementation(const std::string& requestId) {
    exchange("POST", target("/put_request.php", "&req_id=" + urlEncode(requestId) + "&req_type=CANCEL"));
}

void CloudClient::interrupt() { client_->stop(); }

std::string CloudClient::readFile(const std::string& path) {
    // A directory opens as a stream on Linux and reports a nonsense size.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw std::runtime_error("Could not open file: " + path);
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error("Could not open file: " + path);
    std::streamoff size = file.tellg();
    file.seekg(0);
    std::string content(size < 0 ? 0 : static_cast<std::size_t>(size), '\0');
    if (size < 0 || !file.read(content.data(), size)) throw std::runtime_error("Could not read file: " + path);
    return content;
}

RequestStatus splitStatusAnswer(const std::string& body) {
    std::size_t separator = body.find(">>");
    if (separator == std::string::npos) return {};
    return {body.substr(0, separator), body.substr(separator + 2)};
}

}  // namespace torvex
