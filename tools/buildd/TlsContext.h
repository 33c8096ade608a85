#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace torvex::buildd {

struct TlsContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using TlsContext = std::unique_ptr<SSL_CTX, TlsContextDeleter>;

// A server context for this certificate chain and private key (PEM files):
// TLS 1.2 and later, ephemeral key exchange and authenticated encryption only.
// Throws std::runtime_error when the files cannot be loaded.
TlsContext makeServerTlsContext(const std::string& certFile, const std::string& keyFile);

}  // namespace torvex::buildd
