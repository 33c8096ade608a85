/*
 * Sets up the virtual-board fixture. SetUp resets the simulator and attaches the serial with a
 * fixed step; TearDown destroys the controller before resetting it again. open gives the
 * controller ownership of the device, while the bootloader keeps only a raw pointer to that same
 * device. load writes each image and interface to files numbered by images_, and tappedWrites
 * decodes the simulator's tapped byte stream back into register writes.
 */
#include "VirtualBoard.h"

#include <fstream>

#include "device/BridgeDrivers.h"
#include "device/FT601Device.h"
#include "device/Gen1Bootloader.h"
#include "formats/ProjectInterfaceParser.h"
#include "support/WaitFor.h"
#include "torvexsim/tvsim.h"

namespace torvex::test {

std::vector<SignalEntry> userSignals() {
    return {{"vin", "Voltage", 0x0100}, {"vout", "Voltage", 0x0101}, {"count", "Integer", 0x0102},
            {"wave", "Voltage", 0x0120}};
}

std::string designImage() { return "TVXSIM1\n# test design\nsine 0x0120 65535 0.001\n"; }

void VirtualBoard::SetUp() {
    tvsim_reset();
    ASSERT_EQ(tvsim_attach(kSerial), TVSIM_OK);
    ASSERT_EQ(tvsim_set_step(kSerial, kStepSeconds), TVSIM_OK);
}

void VirtualBoard::TearDown() {
    // The controller, and the bridge it owns, is destroyed while the simulated board is still
    // attached.
    controller.reset();
    tvsim_reset();
}

std::mutex& VirtualBoard::driverMutex() {
    // A function-local static, so every bridge built by any fixture shares one mutex, and it
    // outlives each test.
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<BootableDuplexStreamDevice> VirtualBoard::bridge(const std::string& serial) {
    return std::make_unique<FT601Device>(BridgeDrivers::virtualBridge(), serial, driverMutex());
}

void VirtualBoard::open(std::unique_ptr<BootableDuplexStreamDevice> device) {
    auto bootloader = std::make_unique<Gen1Bootloader>(&fileSystem, device.get());
    controller = std::make_unique<HILDeviceController>(std::move(device), std::move(bootloader), kSerial);
}

ProjectInterface VirtualBoard::interfaceOf(const std::vector<SignalEntry>& signals) {
    // load increments images_ before calling this, so image N and interface N share a number; a
    // direct call reuses the current count.
    const std::string path = dir.write("interface" + std::to_string(images_) + ".yml", interfaceYaml(signals));
    std::ifstream stream(path);
    std::unique_ptr<ProjectInterface> parsed = ProjectInterfaceParser().parseStream(stream);
    EXPECT_NE(parsed, nullptr);
    // A parse failure is recorded by the EXPECT, and an empty interface lets the test go on.
    return parsed ? *parsed : ProjectInterface{};
}

void VirtualBoard::load(const std::string& image, const std::vector<SignalEntry>& signals) {
    ++images_;
    const std::string path = dir.write("Torvex" + std::to_string(images_) + ".bin", image);
    controller->loadProgram(path, interfaceOf(signals));
}

void VirtualBoard::boot(const std::string& image, const std::vector<SignalEntry>& signals) {
    load(image, signals);
    ASSERT_TRUE(waitForState(HILDeviceController::SessionState::Stopped));
}

bool VirtualBoard::waitForState(HILDeviceController::SessionState wanted) {
    return waitFor([&] { return state() == wanted; });
}

void VirtualBoard::flush() {
    double ignored = 0;
    // The value read is discarded; only the answer, within 20 s, matters.
    ASSERT_TRUE(controller->readSignalSync("TIME_LO", 20.0, ignored)) << "the board did not answer";
}

// The host's message: 0x00, value 31..24, address 7..0, address 15..8,
// check << 4 | command, value 7..0, value 15..8, value 23..16.
std::vector<Register> VirtualBoard::tappedWrites() const {
    // A 4 MiB buffer (4 << 20 bytes); n is the byte count tapped.
    std::vector<uint8_t> bytes(4 << 20);
    const int n = tvsim_tap(kSerial, bytes.data(), bytes.size());
    EXPECT_GE(n, 0);
    EXPECT_EQ(n % 8, 0);
    struct Message {
        Register reg;
        int command;
        bool operator==(const Message&) const = default;
    };
    std::vector<Message> messages;
    for (int at = 0; at + 8 <= n; at += 8) {
        const uint8_t* m = bytes.data() + at;
        // Example: 00 12 CD AB B3 78 56 34 gives value 0x12345678, address 0xABCD, command 0xB3 &
        // 0x0F = 3.
        const uint32_t value = uint32_t{m[1]} << 24 | uint32_t{m[7]} << 16 | uint32_t{m[6]} << 8 | m[5];
        messages.push_back({{uint32_t{m[3]} << 8 | m[2], value}, m[4] & 0x0F});
    }
    std::vector<Register> writes;
    for (size_t i = 0; i < messages.size();) {
        if (messages[i].command != 3) {
            ++i;
            continue;
        }
        // Only command 3 is a write and must arrive three times; otherwise the failure is recorded
        // and decoding moves on by one message.
        const bool threeCopies = i + 2 < messages.size() && messages[i + 1] == messages[i] && messages[i + 2] == messages[i];
        EXPECT_TRUE(threeCopies) << "write of " << messages[i].reg.value << " to " << messages[i].reg.address;
        writes.push_back(messages[i].reg);
        i += threeCopies ? 3 : 1;
    }
    return writes;
}

}  // namespace torvex::test
