/*
 * Builds the OpenSSL server context used when the service serves HTTPS. The returned pointer frees
 * the context when a later step throws.
 */
#include "TlsContext.h"

#include <stdexcept>

namespace torvex::buildd {

namespace {

// TLS 1.2 suites with ephemeral key exchange and authenticated encryption; the
// TLS 1.3 suites are all of that kind.
constexpr const char* kCipherSuites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

}  // namespace

TlsContext makeServerTlsContext(const std::string& certFile, const std::string& keyFile) {
    TlsContext context(SSL_CTX_new(TLS_server_method()));
    if (!context) throw std::runtime_error("cannot set up TLS");
    // Also refuses session resumption when a client renegotiates.
    SSL_CTX_set_options(context.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    if (SSL_CTX_use_certificate_chain_file(context.get(), certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context.get()) != 1)
        throw std::runtime_error("cannot load the certificate or key");
    // The cipher list governs TLS 1.2 only. OpenSSL configures TLS 1.3 suites separately, so its
    // defaults for those stay in force.
    if (SSL_CTX_set_cipher_list(context.get(), kCipherSuites) != 1 ||
        SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1)
        throw std::runtime_error("cannot restrict the TLS cipher suites");
    return context;
}

}  // namespace torvex::buildd
