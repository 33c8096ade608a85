#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace torvex::test {

// Keeps SSL_CERT_FILE pointing at a file for as long as it lives.
class TrustedAuthority {
public:
    explicit TrustedAuthority(const std::string& caFile) {
        if (const char* old = getenv("SSL_CERT_FILE")) saved_ = old;
        setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    }
    ~TrustedAuthority() {
        if (saved_)
            setenv("SSL_CERT_FILE", saved_->c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
    }
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace torvex::test
