#pragma once

#include <mutex>

#include "api/HandleRegistry.h"

namespace torvex {
class Build;
}

namespace torvex::api {

class DeviceSession;
class CaptureSession;

// Created on first use, alive until the library is unloaded.
HandleRegistry<DeviceSession>& deviceRegistry();
HandleRegistry<Build>& buildRegistry();
HandleRegistry<CaptureSession>& captureRegistry();

// Serialises the driver calls made outside a device object (enumeration and
// the probe-open); shared by every device.
std::mutex& ftApiMutex();

}  // namespace torvex::api
