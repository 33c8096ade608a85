/*
 * Opens one board per serial number and serves calls on it. open enumerates the bridges, claims
 * the serial for this process, probes the bridge and only then builds the session. The constructor
 * wraps the bridge in a device, a bootloader and a controller, and registers the sample cache and
 * the capture hub as the controller's sample listeners. Loading a design checks every file before
 * the board is touched, then swaps in the new signal table under interfaceMutex_. Every name check
 * and write works on one snapshot of that table taken through signals(), so a concurrent load
 * never mixes two tables within one call.
 */
#include "api/DeviceSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "api/DeviceDiscovery.h"
#include "device/FT601Device.h"
#include "device/Gen1Bootloader.h"
#include "formats/ProjectInterfaceParser.h"
#include "log/Error.h"
#include "params/AddressedParameterFactory.h"

namespace torvex::api {

namespace {

// The status is appended directly after "opened", so callers pass either "" or text with its own
// leading space. For example, " (FT_STATUS 2)" gives "device X is present but could not be opened
// (FT_STATUS 2); another process…".
std::string openRefused(const std::string& serial, const std::string& status) {
    return "device " + serial + " is present but could not be opened" + status +
           "; another process, such as Torvex Studio, may already have it open";
}

// Numbers as Python's format(x, ".10g") writes them, so both sides word a
// refusal alike.
std::string number(double x) {
    // Handled apart from snprintf, which may write "-nan" when a NaN has its sign bit set.
    if (std::isnan(x)) return "nan";
    char text[32];
    // %.10g keeps ten significant digits and drops trailing zeros: 0.5 gives "0.5", 65535 gives
    // "65535" and 1e20 gives "1e+20"; 32 bytes hold any such result.
    std::snprintf(text, sizeof text, "%.10g", x);
    return text;
}

// For a whole range of 0 to 255 with unit "u", a value of 300 for "gain" reads "value out of
// range: gain = 300, allowed whole numbers 0 .. 255"; the unit is left off when it is empty or
// "u".
std::string outOfRange(const std::string& name, double value, const AddressedParameterFactory::SignalKind& kind) {
    std::string allowed = (kind.range.whole ? "whole numbers " : "") + number(kind.range.min) + " .. " +
                          number(kind.range.max);
    if (!kind.unit.empty() && kind.unit != "u") allowed += " " + kind.unit;
    return "value out of range: " + name + " = " + number(value) + ", allowed " + allowed;
}

std::mutex& claimsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Function-local statics are built on first use, so claims work even during static initialisation;
// the set is only touched under claimsMutex().
std::set<std::string>& claimedSerials() {
    static std::set<std::string> serials;
    return serials;
}

void require(const ProjectInterface& interface, const std::string& name) {
    if (!interface.signals.contains(name)) throw Error(Status::NotFound, "unknown signal: " + name);
}

}  // namespace

// insert().second is false when the serial is already in the set; the constructor then throws, so
// no destructor runs and the existing claim stays.
SerialClaim::SerialClaim(std::string serial) : serial_(std::move(serial)) {
    std::lock_guard<std::mutex> guard(claimsMutex());
    if (!claimedSerials().insert(serial_).second) {
        throw Error(Status::Busy, "device " + serial_ +
                                      " is already open in this process; close that handle first (a board is open "
                                      "through one handle at a time)");
    }
}

SerialClaim::~SerialClaim() {
    std::lock_guard<std::mutex> guard(claimsMutex());
    claimedSerials().erase(serial_);
}

// The order gives each failure its own wording. An unlisted serial is NotFound, an open in this
// process is the claim's Busy, and only then is the driver asked. Any throw after the claim
// destroys it and frees the serial again.
std::unique_ptr<DeviceSession> DeviceSession::open(const std::string& serial, const BridgeDrivers& drivers,
                                                   std::mutex& driverMutex) {
    const std::vector<ConnectedBoard> connected = enumerateBoards(drivers, driverMutex);
    const auto board = std::find_if(connected.begin(), connected.end(),
                                    [&](const ConnectedBoard& b) { return b.serial == serial; });
    if (board == connected.end()) throw Error(Status::NotFound, "no connected device with serial " + serial);
    auto claim = std::make_unique<SerialClaim>(serial);
    const ProbeResult probe = probeOpen(*board->driver, serial, driverMutex);
    // A bridge that vanished between enumeration and probe counts as not found; any other refusal
    // is Busy with the driver's status number.
    if (!probe.opened && probe.status == FT_DEVICE_NOT_FOUND) {
        throw Error(Status::NotFound, "device " + serial + " was disconnected before it could be opened");
    }
    if (!probe.opened) {
        throw Error(Status::Busy, openRefused(serial, " (FT_STATUS " + std::to_string(probe.status) + ")"));
    }
    return std::make_unique<DeviceSession>(std::move(claim), *board->driver, serial, driverMutex);
}

DeviceSession::DeviceSession(std::unique_ptr<SerialClaim> claim, const BridgeDriver& driver, std::string serial,
                             std::mutex& driverMutex)
    : claim_(std::move(claim)), serial_(std::move(serial)), interface_(std::make_shared<const ProjectInterface>()) {
    auto device = std::make_unique<FT601Device>(driver, serial_, driverMutex);
    // Someone may have taken the bridge since the probe: no half-working session.
    if (!device->isOpen()) throw Error(Status::Busy, openRefused(serial_, ""));
    // The bootloader keeps raw pointers to fileSystem_ and the device. Moving the device's
    // unique_ptr into the controller keeps its address, so the pointer stays valid while the
    // controller owns it.
    auto bootloader = std::make_unique<Gen1Bootloader>(&fileSystem_, device.get());
    controller_ = std::make_unique<HILDeviceController>(std::move(device), std::move(bootloader), serial_);
    // Registration goes through a controller request, so it is ordered with the board work the
    // controller queues.
    controller_->runSyncRequest(
        [this] {
            controller_->addMultiSignalListener(&cache_);
            controller_->addMultiSignalListener(&captures_);
        },
        "torvexpy: attach sample cache");
}

// After the capture ends, members are destroyed in reverse order of declaration: controller_
// first, then captures_ and cache_, and claim_ last.
DeviceSession::~DeviceSession() { captures_.end(CaptureState::DeviceClosed); }

void DeviceSession::close() {
    captures_.end(CaptureState::DeviceClosed);
    controller_->close();
}

// Both checks come before any change, and setReadList throws NotFound on an unknown name before
// the capture is attached.
void DeviceSession::startCapture(std::shared_ptr<FrameCapture> capture, unsigned samplingIndex) {
    if (controller_->getState().state != HILDeviceController::SessionState::Running) {
        throw Error(Status::WrongState, "the board is not running");
    }
    if (captures_.running()) throw Error(Status::Busy, "a capture is already running on this board");
    setReadList(capture->names(), samplingIndex);
    HILDeviceController* controller = controller_.get();
    // The probe holds the controller's pointer, not the session's, and is valid only while the
    // controller lives.
    capture->setBoardProbe([controller] { return controller->boardGone(); });
    captures_.attach(std::move(capture));
}

// Every check comes before captures_.end and loadProgram, so a throw leaves the running design,
// its table and any capture untouched.
void DeviceSession::loadBinary(const std::string& binaryPath, const std::string& interfacePath) {
    if (!fileSystem_.pathExists(binaryPath)) throw Error(Status::NotFound, "binary not found: " + binaryPath);
    if (!fileSystem_.pathExists(interfacePath)) throw Error(Status::NotFound, "interface not found: " + interfacePath);

    std::unique_ptr<ProjectInterface> loaded;
    // A null stream leaves loaded empty and falls through to "could not parse" below.
    if (std::unique_ptr<std::ifstream> stream = fileSystem_.getFileStream(interfacePath, FileSystemInterface::kMaxTextFileBytes)) {
        loaded = ProjectInterfaceParser().parseStream(*stream);
    }
    if (!loaded) throw std::runtime_error("could not parse " + interfacePath);
    if (loaded->signals.empty()) throw std::runtime_error("no signals declared in " + interfacePath);
    // An empty image would never finish booting.
    if (fileSystem_.getFileSize(binaryPath) == 0) throw std::runtime_error("design image is empty: " + binaryPath);

    captures_.end(CaptureState::DesignLoaded);
    controller_->loadProgram(binaryPath, *loaded);
    std::shared_ptr<const ProjectInterface> replacement = std::move(loaded);
    // replacement is declared before the guard, so it is destroyed after the unlock: the old table
    // is freed outside the lock, and only once no caller still holds a snapshot.
    std::lock_guard<std::mutex> guard(interfaceMutex_);
    interface_.swap(replacement);
}

void DeviceSession::loadProject(const std::string& projectDir) {
    loadBinary(fileSystem_.joinPaths({projectDir, "build", "Torvex.bin"}),
               fileSystem_.joinPaths({projectDir, "build", "interface.yml"}));
}

// Lines are sorted as whole strings, so by name first; for example "gain,Integer,256,1,0".
std::vector<std::string> DeviceSession::signalTable() const {
    std::vector<std::string> lines;
    for (const auto& [name, signal] : signals()->signals) {
        lines.push_back(name + "," + signal.type + "," + std::to_string(signal.address) + "," + (signal.w ? "1" : "0") +
                        "," + (signal.isPublic ? "1" : "0"));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

void DeviceSession::requireSignal(const std::string& name) const { require(*signals(), name); }

// The snapshot is held across the checks, so the signal reference stays valid even if a load swaps
// the table meanwhile.
void DeviceSession::writeSignal(const std::string& name, double value) {
    const std::shared_ptr<const ProjectInterface> table = signals();
    require(*table, name);
    const ProjectSignal& signal = table->signals.at(name);
    if (!signal.w) throw Error(Status::InvalidArgument, "signal is read-only: " + name);
    const AddressedParameterFactory::SignalKind kind = AddressedParameterFactory().signalKind(signal.type);
    if (!kind.range.contains(value)) throw Error(Status::InvalidArgument, outOfRange(name, value, kind));
    controller_->writeSignal(name, value);
}

// Every name is checked before anything changes; a name may appear more than once.
void DeviceSession::setReadList(std::vector<std::string> names, unsigned samplingIndex) {
    const std::shared_ptr<const ProjectInterface> table = signals();
    for (const std::string& name : names) require(*table, name);

    captures_.end(CaptureState::ReadListChanged);
    controller_->setReadList({names, static_cast<uint16_t>(samplingIndex), true});
    // Started afresh only now: the controller has switched the board and the
    // parser to the new list, so no frame of the previous list can land in
    // the new list's positions.
    cache_.reset(std::move(names));
}

// Returns a copy of the pointer taken under the lock, which the caller can use after the lock is
// released.
std::shared_ptr<const ProjectInterface> DeviceSession::signals() const {
    std::lock_guard<std::mutex> guard(interfaceMutex_);
    return interface_;
}

}  // namespace torvex::api
