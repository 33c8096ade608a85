/*
 * Boots a first-generation board. readImage() loads the file at the binary URL into a read-ahead
 * buffer. start() adopts that buffer, resets progress and raises the boot line. Each
 * periodicTask() then expands the next chunk four-fold and writes it, dropping the boot line after
 * the last one. sent_ and imageSize_ are atomics, so other threads can read progress while the
 * write thread advances it. A closed device or a short write ends the boot through stop().
 */
#include "device/Gen1Bootloader.h"

#include <algorithm>
#include <stdexcept>

#include "log/Logger.h"

namespace torvex {

Gen1Bootloader::Gen1Bootloader(const FileSystemInterface* fileSystem, BootableDuplexStreamDevice* device)
    : fileSystem_(fileSystem), device_(device) {}

void Gen1Bootloader::readImage() {
    if (binaryUrl_.empty()) throw std::runtime_error("Binary URL not set");
    const std::vector<char> bytes = fileSystem_->readBinFile(binaryUrl_);
    readAhead_.assign(bytes.begin(), bytes.end());
    readAheadUrl_ = binaryUrl_;
    hasReadAhead_ = true;
}

void Gen1Bootloader::start() {
    if (binaryUrl_.empty()) throw std::runtime_error("Binary URL not set");
    // A read-ahead taken from a different URL is stale, so the image is read again here.
    if (!hasReadAhead_ || readAheadUrl_ != binaryUrl_) readImage();
    image_ = std::move(readAhead_);
    readAhead_.clear();
    hasReadAhead_ = false;

    // Progress is read from other threads: never a count of the previous
    // image over the size of this one.
    sent_ = 0;
    imageSize_ = image_.size();
    bootFinished_ = false;
    if (!device_->isOpen()) {
        started_ = false;
        log << LogLevel::ERROR << "Boot failed: the device is not open" << std::endl;
        return;
    }
    started_ = true;
    device_->startBoot();
}

void Gen1Bootloader::stop() {
    if (!started_) return;
    device_->endBoot();
    started_ = false;
}

double Gen1Bootloader::getProgress() const {
    if (!started_) return 0.0;
    const size_t size = imageSize_.load();
    if (size == 0) return 0.0;
    return static_cast<double>(sent_.load()) / static_cast<double>(size);
}

bool Gen1Bootloader::transferring() const { return started_ && sent_ < imageSize_; }

std::vector<uint8_t> Gen1Bootloader::wireChunk(size_t offset, size_t count) const {
    std::vector<uint8_t> wire(count * kWireBytesPerImageByte);
    auto out = wire.begin();
    // Each image byte fills four consecutive wire bytes: 0xAB becomes AB AB AB AB, so count 3
    // gives 12 wire bytes.
    for (size_t i = 0; i < count; ++i) out = std::fill_n(out, kWireBytesPerImageByte, image_[offset + i]);
    return wire;
}

void Gen1Bootloader::periodicTask() {
    if (!transferring()) return;
    const size_t offset = sent_;
    // Example: a 0x100000-byte image goes out in two passes of 0x80000 image bytes, each written
    // as 0x200000 wire bytes.
    const size_t count = std::min(image_.size() - offset, kChunkBytes);
    std::vector<uint8_t> wire = wireChunk(offset, count);
    const size_t offered = wire.size();
    sent_ = offset + count;

    const size_t accepted = device_->write(std::move(wire));
    if (accepted != offered) {
        fail("the device took " + std::to_string(accepted) + " of " + std::to_string(offered) +
             " bytes of an image chunk");
        return;
    }
    if (sent_ >= image_.size()) {
        device_->endBoot();
        bootFinished_ = true;
    }
}

void Gen1Bootloader::fail(const std::string& reason) {
    log << LogLevel::ERROR << "Boot failed: " << reason << std::endl;
    stop();
}

}  // namespace torvex
