#pragma once

#include <memory>
#include <set>
#include <string>

#include "BuildRequests.h"
#include "GuardedServer.h"
#include "Options.h"

namespace torvex::buildd {

// The service's four endpoints on an HTTP or HTTPS server:
//   GET  /check_id.php?id=T                               "OK" for a known token
//   POST /put_request.php?id=T&req_id=R&req_type=IMPLEMENT[_suffix]  (multipart "in_file")
//   POST /put_request.php?id=T&req_id=R&req_type=CANCEL
//   POST /get_result.php?id=T&req_id=R                    "STATUS>>PAYLOAD"
class BuildService {
public:
    // Throws std::runtime_error when the certificate or key cannot be loaded.
    BuildService(const Options& options, std::set<std::string> tokens, const std::string& workDir);
    ~BuildService();

    // Binds the listening socket; returns the address clients use ("http://127.0.0.1:PORT").
    // Throws std::runtime_error when the address cannot be bound.
    std::string bind();
    // Serves until stop() is called (from another thread).
    void serve();
    bool isServing() const;
    void stop();

private:
    void route();
    bool knows(const std::string& token) const { return tokens_.count(token) > 0; }

    Options options_;
    std::set<std::string> tokens_;
    BuildRequests requests_;
    std::unique_ptr<GuardedServer> server_;
};

// Reads the tokens file: one token per line, exactly as written (a trailing
// carriage return is dropped); empty lines are ignored.
std::set<std::string> loadTokens(const std::string& path);

}  // namespace torvex::buildd
