#include "api/Registries.h"

namespace torvex::api {

HandleRegistry<DeviceSession>& deviceRegistry() {
    static HandleRegistry<DeviceSession> devices;
    return devices;
}

HandleRegistry<Build>& buildRegistry() {
    static HandleRegistry<Build> builds;
    return builds;
}

HandleRegistry<CaptureSession>& captureRegistry() {
    static HandleRegistry<CaptureSession> captures;
    return captures;
}

std::mutex& ftApiMutex() {
    static std::mutex m;
    return m;
}

}  // namespace torvex::api
