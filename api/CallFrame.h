#pragma once

#include <exception>
#include <memory>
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

// Resolves a handle in `registry` (-2 with `refusal` when it is not there),
// then runs `body` with the object inside the guard; the object lives until
// `body` returns, even when another thread closes it meanwhile.
template <class T, class Body>
int withHandle(HandleRegistry<T>& registry, void* handle, const char* refusal, Body&& body) noexcept {
    return guarded([&] {
        std::shared_ptr<T> object = registry.resolve(handle);
        if (!object) return fail(Status::InvalidHandle, refusal);
        return body(*object);
    });
}

template <class Body>
int withDevice(void* handle, Body&& body) noexcept {
    return withHandle(deviceRegistry(), handle, "invalid device handle", body);
}

template <class Body>
int withCapture(void* handle, Body&& body) noexcept {
    return withHandle(captureRegistry(), handle, "invalid capture handle", body);
}

template <class Body>
int withBuild(void* handle, Body&& body) noexcept {
    return withHandle(buildRegistry(), handle, "invalid build handle", body);
}

// Needed-length output: copies text and NUL only when they fit, never a
// truncated text; returns length + 1.
int copyText(const std::string& text, char* dst, int dstLen);

// `count` NUL-terminated names stored one after another (none when NULL).
std::vector<std::string> unpackNames(const char* names, int count);

// Every item followed by a line feed; the empty list is the empty text.
std::string joinList(const std::vector<std::string>& items);

}  // namespace torvex::api
