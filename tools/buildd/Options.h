#pragma once

#include <optional>
#include <string>

#include "DesignGenerator.h"

namespace torvex::buildd {

struct Options {
    std::string host;
    int port = 0;  // 0: any free port
    std::string tokensFile;
    std::string certFile;  // with keyFile: HTTPS
    std::string keyFile;
    std::string workDir;   // empty: a temporary directory, removed on exit
    double stepDelaySeconds = 1.0;
    ImageFormat imageFormat = ImageFormat::Circuit;
    double requestTtlSeconds = 86400.0;  // a request and its files are forgotten this long after its upload
    int maxRequestsPerToken = 100;       // requests one token may have at once
    double requestDeadlineSeconds = 120.0;   // from a request's first byte to its answer's last
    double handshakeDeadlineSeconds = 10.0;  // for a TLS handshake
    int connectionsPerAddress = 8;           // open at once from one peer address
};

// Parses the command line; on a mistake fills `error` and returns nothing.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);

extern const char* const kUsage;

}  // namespace torvex::buildd
