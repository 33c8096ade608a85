#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device/BridgeDriver.h"
#include "device/BridgeDrivers.h"

namespace torvex::api {

// The serial numbers of the bridges one driver lists, in its order; entries
// without a serial number are left out. Holds `driverMutex` throughout.
// Throws std::runtime_error ("<library>: FT_CreateDeviceInfoList failed
// (FT_STATUS n)") when the driver cannot list its devices.
std::vector<std::string> enumerateSerials(const BridgeDriver& driver, std::mutex& driverMutex);

// A connected board and the driver it was found through.
struct ConnectedBoard {
    std::string serial;
    const BridgeDriver* driver = nullptr;
};

// The boards of every driver, the vendor's first. A driver that fails to
// list is logged on one line and skipped; only when every driver fails is
// the first failure thrown.
std::vector<ConnectedBoard> enumerateBoards(const BridgeDrivers& drivers, std::mutex& driverMutex);

// Whether a bridge could be opened, and the driver's status when not (0 when
// the driver reported success but gave no handle).
struct ProbeResult {
    bool opened = false;
    uint32_t status = 0;
};

// Opens the bridge and closes it again at once, under `driverMutex`, so that a
// bridge held by someone else is reported before a session is built on it.
ProbeResult probeOpen(const BridgeDriver& driver, const std::string& serial, std::mutex& driverMutex);

}  // namespace torvex::api
