#pragma once

#include <filesystem>
#include <string>

namespace torvex::test {

// A throw-away certificate authority and a server certificate signed by it.
struct TestCertificates {
    std::string caFile;    // trust this (SSL_CERT_FILE) to accept the server
    std::string certFile;  // the server's certificate
    std::string keyFile;   // the server's private key
};

// Makes them in `dir` with the openssl command; the server certificate names
// `subjectAltNames` (openssl syntax). Throws when openssl fails.
TestCertificates makeTestCertificates(const std::filesystem::path& dir,
                                      const std::string& subjectAltNames = "IP:127.0.0.1,DNS:localhost");

}  // namespace torvex::test
