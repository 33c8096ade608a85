#include "device/Gen1Bootloader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeDevice.h"
#include "support/LogCapture.h"
#include "support/TempDirectory.h"
#include "support/ThrowsContaining.h"

// The boot procedure against an in-memory device, where every call is seen.
namespace torvex {
namespace {

using Strings = std::vector<std::string>;
using test::FakeBootableDevice;

class Gen1BootloaderTest : public ::testing::Test {
protected:
    // An image of n bytes (0, 1, 2, ... wrapping) as a file; its path.
    std::string imageFile(size_t n, const std::string& name = "Torvex.bin") {
        std::string bytes(n, '\0');
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
        return dir.write(name, bytes);
    }

    // Runs periodicTask until the boot finishes or stops sending.
    void transferAll() {
        for (int pass = 0; pass < 100 && loader.transferring(); ++pass) loader.periodicTask();
    }

    test::TempDirectory dir;
    FileSystemInterface fileSystem;
    FakeBootableDevice device;
    Gen1Bootloader loader{&fileSystem, &device};
};

// Chunks of at most 0x80000 image bytes, each byte sent four times, then the
// boot line drops; the progress after each chunk is the fraction sent.
TEST_F(Gen1BootloaderTest, ImageGoesOutInChunksOfFourfoldBytes) {
    struct Case {
        size_t imageBytes;
        Strings events;
        std::vector<double> progress;
    };
    const Case cases[] = {
        {1, {"startBoot", "write 4", "endBoot"}, {1.0}},
        {0x80000, {"startBoot", "write 2097152", "endBoot"}, {1.0}},
        {0x80001, {"startBoot", "write 2097152", "write 4", "endBoot"}, {double(0x80000) / 0x80001, 1.0}},
    };
    EXPECT_EQ(loader.getProgress(), 0.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imageBytes);
        device.events.clear();
        device.writes.clear();
        loader.setBinaryUrl(imageFile(c.imageBytes));
        loader.start();
        EXPECT_TRUE(loader.started());
        std::vector<double> progress;
        while (loader.transferring()) {
            loader.periodicTask();
            progress.push_back(loader.getProgress());
        }
        EXPECT_EQ(device.events, c.events);
        EXPECT_EQ(progress, c.progress);
        EXPECT_TRUE(loader.bootFinished());

        // The wire form: byte i of the image is wire bytes 4i .. 4i + 3.
        std::vector<uint8_t> wire;
        for (const auto& w : device.writes) wire.insert(wire.end(), w.begin(), w.end());
        ASSERT_EQ(wire.size(), 4 * c.imageBytes);
        for (size_t i = 0; i < c.imageBytes; i += 0x1FFF) {
            const uint8_t b = static_cast<uint8_t>(i * 7 + 1);
            ASSERT_EQ(std::vector<uint8_t>(wire.begin() + 4 * i, wire.begin() + 4 * i + 4),
                      std::vector<uint8_t>(4, b))
                << "image byte " << i;
        }
        ASSERT_EQ(wire.back(), static_cast<uint8_t>((c.imageBytes - 1) * 7 + 1));
    }
}

TEST_F(Gen1BootloaderTest, StopDuringATransferLeavesBootModeAndSendsNothingMore) {
    loader.setBinaryUrl(imageFile(3 * Gen1Bootloader::kChunkBytes));
    loader.start();
    loader.periodicTask();
    loader.stop();
    EXPECT_EQ(device.events, (Strings{"startBoot", "write 2097152", "endBoot"}));
    EXPECT_FALSE(loader.started());
    EXPECT_FALSE(loader.bootFinished());
    EXPECT_EQ(loader.getProgress(), 0.0);

    loader.periodicTask();
    loader.stop();
    EXPECT_EQ(device.events.size(), 3u);

    // A new start begins again from the first byte.
    loader.start();
    loader.periodicTask();
    EXPECT_EQ(device.events.back(), "write 2097152");
    EXPECT_DOUBLE_EQ(loader.getProgress(), 1.0 / 3.0);
}

TEST_F(Gen1BootloaderTest, EmptyImageStartsButNeverFinishes) {
    loader.setBinaryUrl(imageFile(0));
    loader.start();
    loader.periodicTask();
    loader.periodicTask();
    EXPECT_TRUE(loader.started());
    EXPECT_FALSE(loader.transferring());
    EXPECT_FALSE(loader.bootFinished());
    EXPECT_EQ(loader.getProgress(), 0.0);
    EXPECT_EQ(device.events, (Strings{"startBoot"}));
}

// A file problem is reported before the board is touched, and a boot already
// under way goes on untouched.
TEST_F(Gen1BootloaderTest, ImageThatCannotBeReadChangesNothing) {
    EXPECT_TRUE(test::throwsContaining<std::runtime_error>([&] { loader.start(); }, "Binary URL not set"));
    EXPECT_TRUE(test::throwsContaining<std::runtime_error>([&] { loader.readImage(); }, "Binary URL not set"));

    loader.setBinaryUrl(imageFile(2 * Gen1Bootloader::kChunkBytes));
    loader.start();
    loader.periodicTask();

    const std::string missing = dir / "missing.bin";
    loader.setBinaryUrl(missing);
    EXPECT_TRUE(test::throwsContaining<std::runtime_error>([&] { loader.readImage(); }, "Failed to open file: " + missing));
    EXPECT_TRUE(test::throwsContaining<std::runtime_error>([&] { loader.start(); }, "Failed to open file: " + missing));
    EXPECT_TRUE(loader.started());
    EXPECT_DOUBLE_EQ(loader.getProgress(), 0.5);
    loader.periodicTask();
    EXPECT_TRUE(loader.bootFinished());
    EXPECT_EQ(device.events, (Strings{"startBoot", "write 2097152", "write 2097152", "endBoot"}));
}

// readImage() reads ahead; start() boots what it read, even if the file
// changed in between, and reads the file itself when nothing was read ahead.
TEST_F(Gen1BootloaderTest, StartBootsTheImageReadAhead) {
    const std::string path = imageFile(5);
    loader.setBinaryUrl(path);
    loader.readImage();
    imageFile(9);
    loader.start();
    transferAll();
    ASSERT_EQ(device.writes.size(), 1u);
    EXPECT_EQ(device.writes[0].size(), 20u);

    loader.start();
    transferAll();
    ASSERT_EQ(device.writes.size(), 2u);
    EXPECT_EQ(device.writes[1].size(), 36u);
}

// A boot that cannot reach the board stops with an ERROR line instead of
// reporting an image the board did not receive.
TEST_F(Gen1BootloaderTest, BootThatCannotReachTheBoardStops) {
    struct Case {
        const char* what;
        bool open;
        size_t accepted;  // of the first chunk
        Strings events;
        std::string error;
    };
    const Case cases[] = {
        {"closed device", false, 0, {}, "Boot failed: the device is not open"},
        {"chunk refused", true, 0, {"startBoot", "write 8", "endBoot"},
         "Boot failed: the device took 0 of 8 bytes of an image chunk"},
        {"chunk cut short", true, 4, {"startBoot", "write 8", "endBoot"},
         "Boot failed: the device took 4 of 8 bytes of an image chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBootableDevice dev;
        dev.open = c.open;
        dev.accept = [&](size_t) { return c.accepted; };
        Gen1Bootloader boot(&fileSystem, &dev);
        boot.setBinaryUrl(imageFile(2));

        test::LogCapture capture;
        boot.start();
        boot.periodicTask();
        boot.periodicTask();
        EXPECT_FALSE(boot.started());
        EXPECT_FALSE(boot.bootFinished());
        EXPECT_EQ(boot.getProgress(), 0.0);
        EXPECT_EQ(dev.events, c.events);
        EXPECT_EQ(test::linesContaining(capture.lines(), "[ERROR]"), Strings{"[ERROR] " + c.error});
    }
}

}  // namespace
}  // namespace torvex
