#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torvex::sim {

// Collects a design image in boot mode. On the wire every image byte comes
// four times; the receiver checks each group of four as it arrives and keeps
// one byte of it, so a large image costs its own size, not four times that.
class ImageReceiver {
public:
    // Largest design the board takes (after de-quadrupling).
    static constexpr size_t kMaxDesignBytes = size_t{64} << 20;

    struct Result {
        bool accepted = false;
        std::vector<uint8_t> design;
        std::string error;  // why it was refused
    };

    void begin();
    void append(std::span<const uint8_t> bytes);
    // Ends the transfer and judges the image.
    Result finish();

private:
    std::vector<uint8_t> design_;
    uint64_t wireBytes_ = 0;
    uint64_t firstMismatch_ = 0;  // wire offset of the first bad group
    bool mismatch_ = false;
    bool tooLarge_ = false;
};

}  // namespace torvex::sim
