#include "api/CallFrame.h"
#include "cloud/Build.h"
#include "torvexpy.h"

using namespace torvex;
using namespace torvex::api;

namespace {

[[noreturn]] void notAvailableYet() { throw Error(Status::Failed, "builds are not available in this build"); }

}  // namespace

extern "C" {

void* tv_build_open(const char* project_dir, const char* token, const char*, const char*) {
    return guardedHandle([&]() -> void* {
        if (!project_dir || !token || *token == '\0')
            throw Error(Status::InvalidArgument, "project_dir and token are required");
        notAvailableYet();
    });
}

int tv_build_start(void* build) {
    return withBuild(build, [&](Build&) -> int { notAvailableYet(); });
}

int tv_build_update(void* build, int*, double*, char*, int) {
    return withBuild(build, [&](Build&) -> int { notAvailableYet(); });
}

int tv_build_status(void* build, int*, double*, char*, int) {
    return withBuild(build, [&](Build&) -> int { notAvailableYet(); });
}

int tv_build_cancel(void* build) {
    return withBuild(build, [&](Build&) -> int { notAvailableYet(); });
}

int tv_build_close(void* build) {
    return guarded([&] {
        if (!buildRegistry().remove(build)) return fail(Status::InvalidHandle, "invalid build handle");
        delete static_cast<Build*>(build);
        return 0;
    });
}

}  // extern "C"
