/*
 * De-quadruples a boot image as it streams in. The first byte of each wire group of four is
 * stored, and the next three are compared with it. Errors are only flagged here and turned into a
 * message by finish, which then clears the state for the next transfer.
 */
#include "sim/ImageReceiver.h"

#include <utility>

namespace torvex::sim {

void ImageReceiver::begin() {
    design_.clear();
    wireBytes_ = 0;
    firstMismatch_ = 0;
    mismatch_ = false;
    tooLarge_ = false;
}

void ImageReceiver::append(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) {
        // wireBytes_ runs across append calls, so a group may be split between two writes.
        uint64_t inGroup = wireBytes_ % 4;
        if (inGroup == 0) {
            // Past the cap nothing more is stored, but bytes are still counted so the length check
            // in finish stays right.
            if (design_.size() < kMaxDesignBytes)
                design_.push_back(b);
            else
                tooLarge_ = true;
        } else if (!mismatch_ && !tooLarge_ && b != design_.back()) {
            // Only the first bad group is kept. Once the image is too large, back() is no longer
            // the group's first byte, so comparing stops.
            mismatch_ = true;
            // A bad byte at wire offset 10 has inGroup 2, so the group is reported as starting at
            // 8.
            firstMismatch_ = wireBytes_ - inGroup;
        }
        ++wireBytes_;
    }
}

ImageReceiver::Result ImageReceiver::finish() {
    Result r;
    // The order of the tests decides which single error is reported: empty, then length, then
    // size, then mismatch.
    if (wireBytes_ == 0) {
        r.error = "the image is empty";
    } else if (wireBytes_ % 4 != 0) {
        r.error = "the image is " + std::to_string(wireBytes_) + " bytes long, not a multiple of 4";
    } else if (tooLarge_) {
        r.error = "the image is larger than " + std::to_string(kMaxDesignBytes) + " bytes";
    } else if (mismatch_) {
        r.error = "bytes " + std::to_string(firstMismatch_) + " to " + std::to_string(firstMismatch_ + 3) +
                  " of the image differ: every byte must be sent four times";
    } else {
        r.accepted = true;
        r.design = std::move(design_);
    }
    // Runs on success too, clearing the moved-from design for the next boot.
    begin();
    return r;
}

}  // namespace torvex::sim
