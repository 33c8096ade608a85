#include <memory>

#include "api/CallFrame.h"
#include "jobs/Build.h"
#include "torvexpy.h"

using namespace torvex;
using namespace torvex::api;

namespace {

// Code and progress where the pointers are given; the message under the
// needed-length rule.
int reportStatus(const BuildStatus& status, int* code, double* progress, char* message, int messageLength) {
    if (code) *code = status.code;
    if (progress) *progress = status.progress;
    return copyText(status.message, message, messageLength);
}

}  // namespace

extern "C" {

void* tv_build_open(const char* project_dir, const char* token, const char* suffix, const char* url) {
    return guardedHandle([&]() -> void* {
        if (!project_dir || !token || *token == '\0')
            throw Error(Status::InvalidArgument, "project_dir and token are required");
        // Loading the project may take a while: no registry lock is held for it.
        return buildRegistry().add(std::make_shared<Build>(project_dir, token, suffix ? suffix : "",
                                                           url ? url : kDefaultBuildServiceUrl));
    });
}

int tv_build_start(void* build) {
    return withBuild(build, [&](Build& job) {
        job.implementer().start();
        return TV_OK;
    });
}

int tv_build_update(void* build, int* status, double* progress, char* message, int message_len) {
    return withBuild(build, [&](Build& job) {
        job.implementer().update();
        return reportStatus(job.implementer().getStatus(), status, progress, message, message_len);
    });
}

int tv_build_status(void* build, int* status, double* progress, char* message, int message_len) {
    return withBuild(build, [&](Build& job) {
        return reportStatus(job.implementer().getStatus(), status, progress, message, message_len);
    });
}

int tv_build_cancel(void* build) {
    return withBuild(build, [&](Build& job) {
        job.implementer().stop();
        return TV_OK;
    });
}

int tv_build_close(void* build) {
    return guarded([&] {
        std::shared_ptr<Build> job = buildRegistry().remove(build);
        if (!job) return fail(Status::InvalidHandle, "invalid build handle");
        // A start or poll running on another thread ends at once; the last
        // call to return releases the job.
        job->abort();
        return TV_OK;
    });
}

}  // extern "C"
