#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/CaptureHub.h"
#include "api/SampleCache.h"
#include "controller/HILDeviceController.h"
#include "device/BridgeDrivers.h"
#include "project/ProjectInterface.h"
#include "filesystem/FileSystemInterface.h"

namespace torvex::api {

// Marks a serial number as open in this process for as long as it lives, so
// that a second open is told so instead of blaming another process.
class SerialClaim {
public:
    // Throws torvex::Error Busy when the serial is claimed already.
    explicit SerialClaim(std::string serial);
    ~SerialClaim();
    SerialClaim(const SerialClaim&) = delete;
    SerialClaim& operator=(const SerialClaim&) = delete;

private:
    std::string serial_;
};

// One open board behind a device handle: the board's controller, the signal
// table of the loaded design and the newest read-list sample.
//
// Calls on one session may come from several threads at once. Board work is
// ordered by the controller's request queue; the signal table is swapped as a
// whole under its own mutex, so a call always checks names against one
// complete table; the sample cache has its own mutex.
class DeviceSession {
public:
    // Finds the driver that lists a bridge with exactly this serial number
    // (torvex::Error NotFound, also when the board went away before it could
    // be opened), checks that this process does not have it open already
    // (Busy) and that the bridge can be opened (Busy, with the driver's
    // status), then builds the session on it.
    static std::unique_ptr<DeviceSession> open(const std::string& serial, const BridgeDrivers& drivers,
                                               std::mutex& driverMutex);

    // Opens the bridge through `driver` and starts the controller's threads;
    // the sample cache receives samples from then on. No design is loaded.
    DeviceSession(std::unique_ptr<SerialClaim> claim, const BridgeDriver& driver, std::string serial,
                  std::mutex& driverMutex);
    // Ends a capture still running (DeviceClosed); then the controller goes
    // first: its threads stop and the bridge closes before the cache and the
    // capture slot they deliver to are destroyed.
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    const std::string& serial() const { return serial_; }

    // Ends a capture still running (DeviceClosed) and stops the board's
    // threads; calls waiting on the board, and any made later, fail with
    // "board closed". The bridge closes with the session.
    void close();

    // Reads the interface file, binds its signals and starts booting the
    // image; returns once the boot has started. Missing files throw
    // torvex::Error NotFound; an unreadable, empty or signal-less interface
    // and an empty image throw std::runtime_error. A failed load leaves the
    // previous design in place.
    void loadBinary(const std::string& binaryPath, const std::string& interfacePath);
    // As loadBinary with the project's build/Torvex.bin and build/interface.yml.
    void loadProject(const std::string& projectDir);

    // One line per signal, "name,type,address,w,public", in byte order.
    std::vector<std::string> signalTable() const;

    // Throws torvex::Error NotFound "unknown signal: <name>" unless the loaded
    // design declares the name.
    void requireSignal(const std::string& name) const;

    // Sends a physical value to a signal. Refuses with torvex::Error
    // InvalidArgument, before the board gets anything, a signal the design
    // declares read-only and a value outside its type's range (NaN and
    // infinities included); NotFound for an unknown name.
    void writeSignal(const std::string& name, double value);

    // Checks every name, programs the board's list and starts the cache
    // afresh; while running, the new list streams at once.
    void setReadList(std::vector<std::string> names, unsigned samplingIndex);

    // Sets the read list to the capture's names at `samplingIndex` and starts
    // `capture` on it. The board must run (torvex::Error WrongState) and no
    // other capture may (Busy); nothing changes when either fails.
    void startCapture(std::shared_ptr<FrameCapture> capture, unsigned samplingIndex);
    // Ends the running capture, if any, with `state`.
    void endCapture(CaptureState state) { captures_.end(state); }

    HILDeviceController& controller() { return *controller_; }
    const SampleCache& cache() const { return cache_; }

private:
    std::shared_ptr<const ProjectInterface> signals() const;

    // Released last, once the controller has closed the bridge.
    std::unique_ptr<SerialClaim> claim_;
    std::string serial_;
    FileSystemInterface fileSystem_;
    mutable std::mutex interfaceMutex_;
    std::shared_ptr<const ProjectInterface> interface_;
    SampleCache cache_;
    CaptureHub captures_;
    std::unique_ptr<HILDeviceController> controller_;
};

}  // namespace torvex::api
