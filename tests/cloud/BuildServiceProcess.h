#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestCertificates.h"

namespace torvex::test {

// torvex-buildd on 127.0.0.1, a free port, with its own tokens file in `dir`.
class BuildServiceProcess {
public:
    struct Settings {
        std::vector<std::string> tokens{"token-1"};
        const TestCertificates* tls = nullptr;  // HTTPS with these when set
        std::string stepDelay = "0";
        std::string imageFormat{};  // empty: the service's default
        std::vector<std::string> options{};   // further command-line options
        std::vector<std::string> launcher{};  // runs the service, as in {"prlimit", "--fsize=N"}
    };

    BuildServiceProcess(const std::filesystem::path& dir, const Settings& settings);

    // The address printed on the service's first line.
    const std::string& url() const { return url_; }
    // Stops it with SIGTERM; its exit status.
    int stop() { return process_->terminate(); }
    // The most memory it has held at once (VmHWM).
    std::uint64_t peakResidentBytes() const;

private:
    std::unique_ptr<ChildProcess> process_;
    std::string url_;
};

}  // namespace torvex::test
