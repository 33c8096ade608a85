#pragma once

#include <memory>
#include <string>

#include "device/BridgeDriver.h"

namespace torvex {

// A bridge driver library opened with the dynamic loader, and its calls.
// A library, once loaded, stays for the life of the process: drivers start
// threads of their own and are not made to be unloaded under them.
class DriverLibrary {
public:
    // Opens `file`: a bare name is searched for as the dynamic loader does
    // (LD_LIBRARY_PATH, the ldconfig cache, /lib, /usr/lib), a path is taken
    // as it is. nullptr when no such file exists. A library that is there but
    // cannot serve (it does not load, or lacks one of the calls) throws
    // std::runtime_error with a one-line reason.
    static std::unique_ptr<DriverLibrary> open(const std::string& file);

    // The already loaded library that defines `symbol`, its calls taken from
    // that very library even when another one exports the same names.
    static std::unique_ptr<DriverLibrary> containing(const void* symbol);

    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    const BridgeDriver& driver() const { return driver_; }
    void setBootLineSettle(std::chrono::milliseconds settle) { driver_.bootLineSettle = settle; }

private:
    DriverLibrary(void* handle, std::string name);

    BridgeDriver driver_;
};

}  // namespace torvex
