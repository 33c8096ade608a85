#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/Bootloader.h"
#include "device/DeviceInterfaces.h"
#include "filesystem/FileSystemInterface.h"

namespace torvex {

// The boot procedure of the first board generation: the boot line is pulsed
// (startBoot), the image goes over the ordinary OUT pipe with every byte sent
// four times (the byte b as the 32-bit word b * 0x01010101, no header, length
// or checksum), at most kChunkBytes image bytes per periodicTask(), and the
// boot line drops (endBoot) after the last chunk.
//
// A boot that cannot go on (the device is not open, or it does not take a
// whole chunk) is stopped with an ERROR line: a board must never be reported
// as running an image it did not receive.
//
// start(), stop() and periodicTask() run on one thread (the controller's write
// thread); started(), bootFinished() and getProgress() may be read from any.
class Gen1Bootloader : public Bootloader {
public:
    static constexpr size_t kChunkBytes = 0x80000;
    static constexpr size_t kWireBytesPerImageByte = 4;

    Gen1Bootloader(const FileSystemInterface* fileSystem, BootableDuplexStreamDevice* device);

    void start() override;
    void stop() override;
    bool started() const override { return started_.load(); }
    // 0 for an empty image, which never finishes.
    double getProgress() const override;
    bool bootFinished() const override { return bootFinished_.load(); }
    void periodicTask() override;
    void setBinaryUrl(const std::string& url) override { binaryUrl_ = url; }
    void readImage() override;
    bool transferring() const override;

private:
    // A chunk of the image in its wire form.
    std::vector<uint8_t> wireChunk(size_t offset, size_t count) const;
    void fail(const std::string& reason);

    const FileSystemInterface* fileSystem_;
    std::string binaryUrl_;
    BootableDuplexStreamDevice* device_;
    std::vector<uint8_t> image_;

    // The image read ahead by readImage(), with the URL it came from.
    std::vector<uint8_t> readAhead_;
    std::string readAheadUrl_;
    bool hasReadAhead_ = false;

    std::atomic<size_t> imageSize_{0};
    std::atomic<size_t> sent_{0};
    std::atomic<bool> started_{false};
    std::atomic<bool> bootFinished_{false};
};

}  // namespace torvex
