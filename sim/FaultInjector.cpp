/*
 * Decides every fault from one shared generator and three counters. countHits fires on each Nth
 * call of its kind, and writes and reads keep separate counters. damage copies the board's bytes
 * one 32-bit word at a time, adding garbage words, dropping words and flipping bits. Counts
 * records each fault as it is made.
 */
#include "sim/FaultInjector.h"

#include <algorithm>

namespace torvex::sim {

// Zeroing the counter restarts the cycle, so the first short write is the Nth write after this
// call.
void FaultInjector::setShortWriteEvery(uint64_t n) {
    shortEvery_ = n;
    writesForShort_ = 0;
}

void FaultInjector::setTimeoutEvery(uint64_t n) {
    timeoutEvery_ = n;
    writesForTimeout_ = 0;
    readsForTimeout_ = 0;
}

// With every = 3, the count goes 1 and 2 (no hit), then 3, which resets it to 0 and hits. With
// every = 0 the count is left untouched.
bool FaultInjector::countHits(uint64_t every, uint64_t& count) {
    if (every == 0) return false;
    if (++count < every) return false;
    count = 0;
    return true;
}

FaultInjector::WriteFault FaultInjector::nextWrite() {
    // Both counters advance before the decision, so the short-write cycle keeps its rhythm even
    // when a time-out wins the same write.
    bool timeout = countHits(timeoutEvery_, writesForTimeout_);
    bool shortWrite = countHits(shortEvery_, writesForShort_);
    if (timeout) {
        ++counts_.timedOutWrites;
        return WriteFault::Timeout;
    }
    if (!shortWrite) return WriteFault::None;
    ++counts_.shortWrites;
    return WriteFault::Short;
}

bool FaultInjector::nextReadTimesOut() {
    if (!countHits(timeoutEvery_, readsForTimeout_)) return false;
    ++counts_.timedOutReads;
    return true;
}

void FaultInjector::damage(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
    out.clear();
    // A final group shorter than four bytes is handled as a short word.
    for (size_t word = 0; word < bytes.size(); word += 4) {
        auto w = bytes.subspan(word, std::min<size_t>(4, bytes.size() - word));
        bool dropped = false;
        for (size_t i = 0; i < w.size(); ++i) {
            // Garbage is drawn once per byte, so several random words can go in before one word.
            // They go in even if that word is then dropped.
            if (hit(garbage_)) {
                uint64_t noise = rng_();
                for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(noise >> (8 * b)));
                ++counts_.garbageWords;
            }
            // One hit on any byte drops the whole word, but the loop still draws for every byte.
            if (hit(drop_)) dropped = true;
        }
        if (dropped) {
            ++counts_.droppedWords;
            continue;
        }
        for (uint8_t b : w) {
            if (hit(corrupt_)) {
                // rng_() % 8 picks one bit, 0 to 7.
                b ^= static_cast<uint8_t>(1u << (rng_() % 8));
                ++counts_.corruptedBytes;
            }
            out.push_back(b);
        }
    }
}

}  // namespace torvex::sim
