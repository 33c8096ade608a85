#include "api/Registries.h"

#include <atomic>

namespace torvex::api {

std::uintptr_t nextHandleValue() {
    // Spaced like aligned addresses, far from zero; 2^60 handles before it wraps.
    static std::atomic<std::uintptr_t> next{0x10000};
    return next.fetch_add(0x10);
}

// The registries are never destroyed: objects still open at exit stay as they
// are, so a thread still inside a call (a scripting host's daemon thread)
// never has its session or capture destroyed under it by the exit handlers.
HandleRegistry<DeviceSession>& deviceRegistry() {
    static auto* devices = new HandleRegistry<DeviceSession>;
    return *devices;
}

HandleRegistry<Build>& buildRegistry() {
    static auto* builds = new HandleRegistry<Build>;
    return *builds;
}

HandleRegistry<CaptureSession>& captureRegistry() {
    static auto* captures = new HandleRegistry<CaptureSession>;
    return *captures;
}

std::mutex& ftApiMutex() {
    static std::mutex m;
    return m;
}

}  // namespace torvex::api
