#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "BuildServiceProcess.h"
#include "TrustedAuthority.h"

namespace torvex::test {

// torvex-buildd over "http" or "https". For HTTPS it serves a certificate of
// a throw-away authority, made once per test program, that this process
// trusts (SSL_CERT_FILE) for as long as the object lives.
class ServiceOverScheme {
public:
    explicit ServiceOverScheme(const std::string& scheme);

    // Starts the service with its files in `dir`; the address it serves on.
    const std::string& start(const std::filesystem::path& dir, BuildServiceProcess::Settings settings = {});
    bool started() const { return service_.has_value(); }
    const std::string& url() const { return service_->url(); }
    // Stops it with SIGTERM; its exit status.
    int stop() { return service_->stop(); }

private:
    bool https_;
    std::optional<TrustedAuthority> trust_;
    std::optional<BuildServiceProcess> service_;
};

}  // namespace torvex::test
