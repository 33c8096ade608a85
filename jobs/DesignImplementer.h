#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "project/ProjectSpec.h"
#include "torvexpy.h"

namespace torvex {

// Where a build stands, as the build functions report it.
struct BuildStatus {
    // The codes of the C interface.
    static constexpr int32_t kCreated = TV_BUILD_CREATED;
    static constexpr int32_t kWaiting = TV_BUILD_WAITING;
    static constexpr int32_t kBuilding = TV_BUILD_BUILDING;
    static constexpr int32_t kDone = TV_BUILD_DONE;
    static constexpr int32_t kCancelled = TV_BUILD_CANCELLED;
    static constexpr int32_t kFailed = TV_BUILD_FAILED;

    int32_t code = kCreated;
    double progress = 0;  // the service's number while building, 100 when done, -1 when unreadable
    std::string message;

    bool isFinal() const { return code == kDone || code == kCancelled || code == kFailed; }
    bool operator==(const BuildStatus&) const = default;
};

// Drives one build of a project, from its specification to a design image,
// and tells where it stands. The caller advances it: start(), then update()
// periodically until the status is final; stop() cancels.
class DesignImplementer {
public:
    explicit DesignImplementer(ProjectSpec spec) : spec_(std::move(spec)) {}
    virtual ~DesignImplementer() = default;
    DesignImplementer(const DesignImplementer&) = delete;
    DesignImplementer& operator=(const DesignImplementer&) = delete;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void resume() {}
    virtual void pause() {}
    virtual void update() {}
    // From any thread: ends a start or poll that is running on another
    // thread at once, without a status of its own (stop() gives that).
    virtual void abort() {}
    // From any thread.
    BuildStatus getStatus() const {
        std::lock_guard<std::mutex> lock(statusMutex_);
        return status_;
    }

protected:
    void setStatus(BuildStatus status) {
        std::lock_guard<std::mutex> lock(statusMutex_);
        status_ = std::move(status);
    }
    void setStatus(int32_t code, double progress = 0, std::string message = {}) {
        setStatus(BuildStatus{code, progress, std::move(message)});
    }

    ProjectSpec spec_;

private:
    mutable std::mutex statusMutex_;
    BuildStatus status_;
};

}  // namespace torvex
