#include "device/BridgeDrivers.h"

#include <exception>

#include "log/Logger.h"
#include "torvexsim/tvsim.h"

namespace torvex {

BridgeDrivers::BridgeDrivers(const std::string& vendorLibrary) {
    try {
        vendor_ = DriverLibrary::open(vendorLibrary);
    } catch (const std::exception& e) {
        log << LogLevel::ERROR << "USB driver library not used, only virtual boards are available: " << e.what()
            << std::endl;
    }
}

const BridgeDrivers& BridgeDrivers::system() {
    static const BridgeDrivers* drivers = new BridgeDrivers();
    return *drivers;
}

const BridgeDriver& BridgeDrivers::virtualBridge() {
    // Taken through the library's own handle: a vendor library loaded into
    // the global scope by someone else must not stand in for it.
    static const std::unique_ptr<DriverLibrary> library = [] {
        std::unique_ptr<DriverLibrary> found = DriverLibrary::containing(reinterpret_cast<const void*>(&tvsim_attach));
        found->setBootLineSettle(std::chrono::milliseconds{0});  // the virtual board follows it at once
        return found;
    }();
    return library->driver();
}

std::vector<const BridgeDriver*> BridgeDrivers::all() const {
    std::vector<const BridgeDriver*> drivers;
    if (vendor_) drivers.push_back(&vendor_->driver());
    drivers.push_back(&virtualBridge());
    return drivers;
}

}  // namespace torvex
