#pragma once

#include <string>

namespace torvex {

// Loads a compiled design image into a board. The transfer is incremental:
// the owner calls periodicTask() while the boot runs, and each call sends one
// chunk, so other work and progress queries go on during a boot.
class Bootloader {
public:
    virtual ~Bootloader() = default;

    // Starts a boot with the image at the binary URL: reads it (unless
    // readImage() already did for this URL) and puts the board into boot
    // mode. Restarts a boot in progress from its first byte.
    virtual void start() = 0;
    // Leaves boot mode if a boot was started.
    virtual void stop() = 0;
    virtual bool started() const = 0;
    // Fraction of the image sent; 0 while no boot is started. Any thread.
    virtual double getProgress() const = 0;
    virtual bool bootFinished() const = 0;
    // Sends the next chunk of a started boot.
    virtual void periodicTask() = 0;
    virtual void setBinaryUrl(const std::string& url) = 0;

    // Reads the image at the binary URL for the next start(), so that a file
    // that cannot be read is reported before anything else changes. Throws
    // what the file access throws; nothing changes then.
    virtual void readImage() = 0;
    // True while a started boot still has image bytes to send.
    virtual bool transferring() const = 0;
};

}  // namespace torvex
