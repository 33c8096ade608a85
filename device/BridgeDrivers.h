#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/BridgeDriver.h"
#include "device/DriverLibrary.h"

namespace torvex {

// The driver libraries boards are reached through: the bridge vendor's, when
// the system has it, and always the virtual bridge (libtorvexsim).
class BridgeDrivers {
public:
    // The vendor's driver library for the board's FT60x bridge, by its usual
    // shared-object name.
    static constexpr const char* kVendorLibrary = "libftd3xx.so";

    // Loads the vendor library `vendorLibrary` (a name or a path) if it is
    // there. One that is there but cannot serve is logged on one line and
    // left out: the virtual boards stay available.
    explicit BridgeDrivers(const std::string& vendorLibrary = kVendorLibrary);

    // The process's drivers, loaded at first use and never unloaded: open
    // boards may still be using them while the process exits.
    static const BridgeDrivers& system();

    // The virtual bridge of the libtorvexsim this library is linked with.
    static const BridgeDriver& virtualBridge();

    // The vendor's driver first, when loaded, then the virtual bridge.
    std::vector<const BridgeDriver*> all() const;

private:
    std::unique_ptr<DriverLibrary> vendor_;
};

}  // namespace torvex
