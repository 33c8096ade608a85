#include <gtest/gtest.h>

#include <mutex>
#include <future>
#include <thread>
#include <numeric>
#include <vector>

#include "device/BridgeDrivers.h"
#include "device/FT601Device.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"
#include "torvexsim/tvsim.h"

// The bridge device against the virtual bridge of libtorvexsim.
namespace torvex {
namespace {

using Bytes = std::vector<uint8_t>;
using test::LogCapture;

constexpr const char* kSerial = "TVDEV01";

double stat(const char* name) {
    double value = -1;
    EXPECT_EQ(tvsim_get_stat(kSerial, name, &value), TVSIM_OK) << name;
    return value;
}

Bytes numbered(size_t n, uint8_t salt) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + salt);
    return bytes;
}

void inject(const Bytes& bytes) { ASSERT_EQ(tvsim_inject(kSerial, bytes.data(), bytes.size()), TVSIM_OK); }

// Polls until a read delivers; the bytes of that one read.
Bytes nextDelivery(FT601Device& device) {
    Bytes got;
    EXPECT_TRUE(test::waitFor([&] {
        const ReadBlock& block = device.read();
        got.assign(block.data.begin(), block.data.begin() + static_cast<std::ptrdiff_t>(block.length));
        return block.length > 0;
    }));
    return got;
}

class FT601DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        tvsim_reset();
        ASSERT_EQ(tvsim_attach(kSerial), TVSIM_OK);
    }
    void TearDown() override { tvsim_reset(); }

    std::mutex driverMutex;
    test::ManualClock clock;
};

TEST_F(FT601DeviceTest, SerialNobodyHasGivesAClosedDevice) {
    LogCapture capture;
    FT601Device device(BridgeDrivers::virtualBridge(), "NOSUCHBOARD", driverMutex);
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(device.read().length, 0u);
    EXPECT_EQ(device.write(Bytes(8, 0)), 0u);
    device.startBoot();
    device.endBoot();
    device.close();
    EXPECT_EQ(test::linesContaining(capture.lines(), "[ERROR]"),
              (std::vector<std::string>{"[ERROR] FT601 device with serial number NOSUCHBOARD could not be opened."}));
}

// The read thread waits in the driver for the next read to end: bytes sent
// meanwhile end the wait and come out of the next read() in order, and a
// close() from another thread ends a wait with nothing coming.
TEST_F(FT601DeviceTest, WaitForDataEndsWithBytesOrClose) {
    FT601Device device(BridgeDrivers::virtualBridge(), kSerial, driverMutex);
    const Bytes sent = numbered(3000, 5);
    std::thread sender([&] {
        for (size_t at = 0; at < sent.size(); at += 1000) inject(Bytes(sent.begin() + at, sent.begin() + at + 1000));
    });
    Bytes got;
    EXPECT_TRUE(test::waitFor([&] {
        device.waitForData();
        const ReadBlock& block = device.read();
        got.insert(got.end(), block.data.begin(), block.data.begin() + static_cast<std::ptrdiff_t>(block.length));
        return got.size() >= sent.size();
    }));
    sender.join();
    EXPECT_EQ(got, sent);

    std::thread waiter([&] { device.waitForData(); });
    device.close();
    waiter.join();
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(device.read().length, 0u);
}

// Stopping the reading thread ends its wait in the driver at once, not at
// the pipe's time-out (here none), and the device stays open for the close.
TEST_F(FT601DeviceTest, StopWaitingEndsAWaitAndLaterOnes) {
    FT601Device device(BridgeDrivers::virtualBridge(), kSerial, driverMutex, realSteadyClock(), 0);
    auto waiter = std::async(std::launch::async, [&] { device.waitForData(); });
    device.stopWaiting();
    const bool ended = waiter.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended) device.close();  // lets the waiter go before the test fails
    ASSERT_TRUE(ended);
    device.waitForData();
    EXPECT_TRUE(device.isOpen());
}

TEST_F(FT601DeviceTest, RefusedOpenGivesAClosedDevice) {
    ASSERT_EQ(tvsim_refuse_open(kSerial, FT_DEVICE_BUSY), TVSIM_OK);
    FT601Device device(BridgeDrivers::virtualBridge(), kSerial, driverMutex);
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(device.read().length, 0u);
}

// Bytes come out in the order the board sent them, across more deliveries
// than there are reads in flight.
TEST_F(FT601DeviceTest, ReadsDeliverInOrderThroughTheRotation) {
    FT601Device device(BridgeDrivers::virtualBridge(), kSerial, driverMutex);
    ASSERT_TRUE(device.isOpen());
    EXPECT_EQ(stat("open"), 1.0);
    EXPECT_EQ(device.read().length, 0u);  // nothing sent yet
    for (uint8_t round = 0; round < 14; ++round) {
        Bytes sent = numbered(100 + round * 37, round);
        inject(sent);
        EXPECT_EQ(nextDelivery(device), sent) << "round " << int(round);
    }
}

// A read that ends with the time-out status still delivers what it holds,
// and the rotation moves on.
TEST_F(FT601DeviceTest, TimedOutReadDeliversItsBytes) {
    FT601Device device(BridgeDrivers::virtualBridge(), kSerial, driverMutex);
    ASSERT_EQ(tvsim_set_fault(kSerial, "timeout_every", 1), TVSIM_OK);
    for (uint8_t round = 0; round < 8; ++round) {
        Bytes sent = numbered(1000, round);
        inject(sent);
        EXPECT_EQ(nextDelivery(device), sent) << "round " << int(round);
    }
    EXPECT_FALSE(device.linkLost());
}

TEST_F(FT601DeviceTest, EmptyWriteMakesNoDriverCall) {
    FT601Device device(BridgeDrivers::virtualBridge(), kSerial, driverMutex);
    ASSERT_EQ(tvsim_set_fault(kSerial, "timeout_every", 1), TVSIM_OK);  // any driver write would fail loudly
    LogCapture capture;
    EXPECT_EQ(device.write({}), 0u);
    EXPECT_TRUE(capture.lines().empty());
}

// A write the bridge takes only half of: one ERROR line, and the OUT pipe is
// aborted and flushed, so the board drops the half message it holds and the
// next message arrives clean.
TEST_F(FT601DeviceTest, ShortWriteIsReportedAndTheOutPipeFlushed) {
    FT601Device device(BridgeDrivers::virtualBridge(), kSerial, driverMutex);
    const Bytes message = {0x00, 0x12, 0xCD, 0xAB, 0xB3, 0x78, 0x56, 0x34};
    Bytes three;
    for (int i = 0; i < 3; ++i) three.insert(three.end(), message.begin(), message.end());

    ASSERT_EQ(tvsim_set_fault(kSerial, "short_write_every", 1), TVSIM_OK);
    {
        LogCapture capture;
        EXPECT_EQ(device.write(three), 12u);
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                       "[ERROR] Incomplete write to FT601 device. Expected: 24, Written: 12 FT_STATUS: 0"}));
    }
    ASSERT_EQ(tvsim_set_fault(kSerial, "short_write_every", 0), TVSIM_OK);
    EXPECT_EQ(device.write(message), 8u);
    EXPECT_EQ(stat("messages") + stat("bad_messages"), 2.0);
    EXPECT_EQ(stat("bad_messages"), 0.0);
}

TEST_F(FT601DeviceTest, FailedWriteReturnsZero) {
    FT601Device device(BridgeDrivers::virtualBridge(), kSerial, driverMutex);
    ASSERT_EQ(tvsim_set_fault(kSerial, "timeout_every", 1), TVSIM_OK);
    LogCapture capture;
    EXPECT_EQ(device.write(Bytes(16, 0)), 0u);
    EXPECT_EQ(test::linesContaining(capture.lines(), "FT_STATUS: 19").size(), 1u);
    // A time-out is no unplug: the next write goes through.
    EXPECT_FALSE(device.linkLost());
    ASSERT_EQ(tvsim_set_fault(kSerial, "timeout_every", 0), TVSIM_OK);
    EXPECT_EQ(device.write(Bytes(16, 0)), 16u);
}

TEST_F(FT601DeviceTest, NothingHappensAfterClose) {
    FT601Device device(BridgeDrivers::virtualBridge(), kSerial, driverMutex);
    inject(numbered(64, 1));
    device.close();
    device.close();
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(stat("open"), 0.0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(device.read().length, 0u);
    EXPECT_EQ(device.write(Bytes(8, 0)), 0u);
    EXPECT_EQ(stat("messages") + stat("bad_messages"), 0.0);
}

TEST_F(FT601DeviceTest, UnpluggedBridgeReadsNothing) {
    FT601Device device(BridgeDrivers::virtualBridge(), kSerial, driverMutex);
    ASSERT_EQ(tvsim_detach(kSerial), TVSIM_OK);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(device.read().length, 0u);
    EXPECT_EQ(device.write(Bytes(8, 0)), 0u);
}

// Whichever call first finds the bridge gone marks the link lost with one
// ERROR line; after that no call reaches the driver or logs again, and close
// still releases the handle.
TEST_F(FT601DeviceTest, UnpluggedBridgeIsReportedOnceAndLeftAlone) {
    struct Case {
        const char* firstCall;
        void (*call)(FT601Device&);
        const char* driverCall;
    };
    const Case cases[] = {
        {"read", [](FT601Device& d) { d.read(); }, "FT_GetOverlappedResult"},
        {"write", [](FT601Device& d) { d.write(Bytes(24, 0)); }, "FT_WritePipe"},
        {"startBoot", [](FT601Device& d) { d.startBoot(); }, "FT_AbortPipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstCall);
        tvsim_reset();
        ASSERT_EQ(tvsim_attach(kSerial), TVSIM_OK);
        FT601Device device(BridgeDrivers::virtualBridge(), kSerial, driverMutex);
        ASSERT_TRUE(device.isOpen());
        ASSERT_EQ(tvsim_detach(kSerial), TVSIM_OK);
        EXPECT_FALSE(device.linkLost());  // nobody has asked the driver yet

        LogCapture capture;
        c.call(device);
        EXPECT_TRUE(device.linkLost());
        EXPECT_FALSE(device.isOpen());
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(device.write(Bytes(24, 0)), 0u);
            EXPECT_EQ(device.read().length, 0u);
            device.flushWriteBuffer();
        }
        device.startBoot();
        device.endBoot();
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{std::string("[ERROR] FT601 ") + kSerial +
                                                             " disconnected: " + c.driverCall + " FT_STATUS: 4"}));
        device.close();
        EXPECT_TRUE(device.linkLost());
    }
}

// The boot line pulses low then stays high for the image; ending the boot
// drops it again and the board takes the image.
TEST_F(FT601DeviceTest, BootLineFramesTheImageTransfer) {
    FT601Device device(BridgeDrivers::virtualBridge(), kSerial, driverMutex);
    device.startBoot();
    EXPECT_EQ(stat("boot_line"), 1.0);
    EXPECT_EQ(stat("boot_mode"), 1.0);
    Bytes image;
    for (uint8_t b : {0xA5, 0x01, 0x02, 0x03}) image.insert(image.end(), 4, b);
    EXPECT_EQ(device.write(image), image.size());
    device.endBoot();
    EXPECT_EQ(stat("boot_line"), 0.0);
    EXPECT_EQ(stat("boot_count"), 1.0);
    EXPECT_EQ(stat("image_size"), 4.0);
}

TEST_F(FT601DeviceTest, ReportsTheReadRateOverFourSeconds) {
    FT601Device device(BridgeDrivers::virtualBridge(), kSerial, driverMutex, clock.source());
    LogCapture capture(2);
    inject(numbered(600, 0));
    nextDelivery(device);
    clock.advanceSeconds(3.9);
    inject(numbered(200, 0));
    nextDelivery(device);
    clock.advanceSeconds(0.1);  // 4 s after construction
    inject(numbered(400, 0));
    nextDelivery(device);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "[INFO] Data rate(read): 300 bytes/sec, Max interval between calls: 3900000 "
                                   "microseconds, Prev event bytes: 600, Current event bytes: 200"}));
}

}  // namespace
}  // namespace torvex
