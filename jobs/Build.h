#pragma once

#include <memory>
#include <string>

#include "cloud/CloudClient.h"
#include "jobs/DesignImplementer.h"
#include "projectservice/ProjectServices.h"
#include "project/ProjectSpec.h"

namespace torvex {

// The build service used when the caller names none. It is on this machine
// (torvex-buildd serving HTTPS), so an access token never leaves the machine
// unless the caller names a service elsewhere.
inline constexpr const char* kDefaultBuildServiceUrl = "https://localhost:8443";

// One build job behind a build handle: a private copy of the project model
// and the implementer that builds the project's specification as it was when
// the job was opened (without the last build's interface). Members are built in the order declared and
// released in reverse; the implementer goes first, ending its poll.
class Build {
public:
    // Loads the project in `projectDir` and assembles its specification.
    // Throws std::runtime_error "project not found: ", "could not load
    // project: " or "project declares no circuits: " followed by
    // `projectDir`, or the service client's error for a bad `baseUrl`.
    // `timeouts` bound each exchange with the service.
    Build(const std::string& projectDir, const std::string& token, const std::string& suffix,
          const std::string& baseUrl, CloudTimeouts timeouts = {});
    ~Build();
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;

    DesignImplementer& implementer() { return *implementer_; }
    // From any thread: a start or poll running on another thread ends now.
    void abort() { implementer_->abort(); }

private:
    ProjectServices services_;  // file system, workspace, resource services, catalogs, factories, project service
    std::string projectName_;
    std::unique_ptr<DesignImplementer> implementer_;
};

}  // namespace torvex
