#include "api/Registries.h"

#include <atomic>

namespace torvex::api {

std::uintptr_t nextHandleValue() {
    // Spaced like aligned addresses, far from zero; 2^60 handles before it wraps.
    static std::atomic<std::uintptr_t> next{0x10000};
    return next.fetch_add(0x10);
}

HandleRegistry<DeviceSession>& deviceRegistry() {
    static HandleRegistry<DeviceSession> devices;
    return devices;
}

HandleRegistry<Build>& buildRegistry() {
    static HandleRegistry<Build> builds;
    return builds;
}

std::mutex& ftApiMutex() {
    static std::mutex m;
    return m;
}

}  // namespace torvex::api
