#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace torvex::api {

// The serial numbers of the connected bridges, in the driver's order; entries
// without a serial number are left out. Holds `driverMutex` throughout.
// Throws std::runtime_error when the driver cannot list its devices.
std::vector<std::string> enumerateSerials(std::mutex& driverMutex);

// Whether a bridge could be opened, and the driver's status when not (0 when
// the driver reported success but gave no handle).
struct ProbeResult {
    bool opened = false;
    uint32_t status = 0;
};

// Opens the bridge and closes it again at once, under `driverMutex`, so that a
// bridge held by someone else is reported before a session is built on it.
ProbeResult probeOpen(const std::string& serial, std::mutex& driverMutex);

}  // namespace torvex::api
