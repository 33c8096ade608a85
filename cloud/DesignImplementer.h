#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "project/ProjectSpec.h"

namespace torvex {

// Where a build stands, as the build functions report it.
struct BuildStatus {
    // Codes: 0 created, 1 waiting, 2 building, 3 done, 5 cancelled, 6 failed.
    static constexpr int32_t kCreated = 0;
    static constexpr int32_t kWaiting = 1;
    static constexpr int32_t kBuilding = 2;
    static constexpr int32_t kDone = 3;
    static constexpr int32_t kCancelled = 5;
    static constexpr int32_t kFailed = 6;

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
