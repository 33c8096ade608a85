#pragma once

#include <exception>
#include <string>
#include <vector>

#include "api/LastError.h"
#include "api/Registries.h"
#include "log/Error.h"

// The frame every exported function runs in: failures become a negative code
// plus the thread's last error, and no exception crosses the C interface.
namespace torvex::api {

inline int fail(Status status, const std::string& message) {
    setLastError(static_cast<int>(status), message);
    return static_cast<int>(status);
}

// Runs `body` (returning the function's int result) and turns any exception
// into its code: torvex::Error keeps its own, other standard exceptions give
// -1 with their text, anything else -1 "unknown error".
template <class Body>
int guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const Error& e) {
        return fail(e.status(), e.what());
    } catch (const std::exception& e) {
        return fail(Status::Failed, e.what());
    } catch (...) {
        return fail(Status::Failed, "unknown error");
    }
}

// As guarded, for the two functions that return a handle (NULL on failure).
template <class Body>
void* guardedHandle(Body&& body) noexcept {
    void* handle = nullptr;
    guarded([&] {
        handle = body();
        return 0;
    });
    return handle;
}

// Resolves a device handle (-2 "invalid device handle"), then runs `body` with
// the session inside the guard.
template <class Body>
int withDevice(void* handle, Body&& body) noexcept {
    return guarded([&] {
        DeviceSession* session = deviceRegistry().resolve(handle);
        if (!session) return fail(Status::InvalidHandle, "invalid device handle");
        return body(*session);
    });
}

template <class Body>
int withCapture(void* handle, Body&& body) noexcept {
    return guarded([&] {
        CaptureSession* capture = captureRegistry().resolve(handle);
        if (!capture) return fail(Status::InvalidHandle, "invalid capture handle");
        return body(*capture);
    });
}

template <class Body>
int withBuild(void* handle, Body&& body) noexcept {
    return guarded([&] {
        Build* build = buildRegistry().resolve(handle);
        if (!build) return fail(Status::InvalidHandle, "invalid build handle");
        return body(*build);
    });
}

// Needed-length output: copies text and NUL only when they fit, never a
// truncated text; returns length + 1.
int copyText(const std::string& text, char* dst, int dstLen);

// `count` NUL-terminated names stored one after another (none when NULL).
std::vector<std::string> unpackNames(const char* names, int count);

// Every item followed by a line feed; the empty list is the empty text.
std::string joinList(const std::vector<std::string>& items);

}  // namespace torvex::api
