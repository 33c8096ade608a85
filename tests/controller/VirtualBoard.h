#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controller/HILDeviceController.h"
#include "project/ProjectInterface.h"
#include "filesystem/FileSystemInterface.h"
#include "protocol/Register.h"
#include "support/TempDirectory.h"
#include "support/VirtualBoardAccess.h"

// A controller on a virtual board of libtorvexsim, with a small design built
// for the board's fixed register map.
namespace torvex::test {

inline constexpr double kStepSeconds = 1e-5;

// vin, vout (Voltage) at 0x0100, 0x0101; count (Integer) at 0x0102;
// wave (Voltage) at 0x0120, driven by the design.
std::vector<SignalEntry> userSignals();
// A design the virtual board runs: a sine on 0x0120.
std::string designImage();

class VirtualBoard : public ::testing::Test {
protected:
    static constexpr const char* kSerial = "TVCTRL01";

    void SetUp() override;
    void TearDown() override;

    // The bridge of the virtual board (or of another serial number).
    std::unique_ptr<BootableDuplexStreamDevice> bridge(const std::string& serial = kSerial);
    // A controller on `device`, with a bootloader reading through fileSystem.
    void open(std::unique_ptr<BootableDuplexStreamDevice> device);
    void open() { open(bridge()); }

    // The interface of the signals, read from a file as a session does.
    ProjectInterface interfaceOf(const std::vector<SignalEntry>& signals);
    // Writes the image to a file and loads it with the signals' interface.
    void load(const std::string& image, const std::vector<SignalEntry>& signals = controlSignals() + userSignals());
    // load() and wait until the design is booted.
    void boot(const std::string& image = designImage(),
              const std::vector<SignalEntry>& signals = controlSignals() + userSignals());
    bool waitForState(HILDeviceController::SessionState state);
    HILDeviceController::SessionState state() const { return controller->getState().state; }

    // Returns once every message queued before has reached the board: the
    // board answers a read request after everything sent before it.
    void flush();

    uint32_t reg(uint32_t address) const { return boardRegister(kSerial, address); }
    void setReg(uint32_t address, uint32_t value) const { setBoardRegister(kSerial, address, value); }
    double stat(const char* name) const { return boardStat(kSerial, name); }
    void setFault(const char* name, double value) const { setBoardFault(kSerial, name, value); }

    // Register writes the board received since tapping began or the last
    // call, one per three identical messages; read requests are left out.
    std::vector<Register> tappedWrites() const;

    static std::mutex& driverMutex();

    TempDirectory dir;
    FileSystemInterface fileSystem;
    std::unique_ptr<HILDeviceController> controller;

private:
    int images_ = 0;
};

}  // namespace torvex::test
