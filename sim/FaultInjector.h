#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace torvex::sim {

// The fault knobs of one bridge: damage to the bytes the board sends, and
// short or timed-out driver calls. Everything random comes from one seeded
// generator, so a run can be repeated exactly.
class FaultInjector {
public:
    enum class WriteFault { None, Short, Timeout };

    // How much damage was done since the bridge was attached.
    struct Counts {
        uint64_t corruptedBytes = 0;
        uint64_t droppedWords = 0;
        uint64_t garbageWords = 0;
        uint64_t shortWrites = 0;
        uint64_t timedOutWrites = 0;
        uint64_t timedOutReads = 0;
    };

    FaultInjector() { setSeed(1); }

    void setCorruptRate(double p) { corrupt_ = p; }
    void setDropRate(double p) { drop_ = p; }
    void setGarbageRate(double p) { garbage_ = p; }
    void setShortWriteEvery(uint64_t n);
    void setTimeoutEvery(uint64_t n);
    void setSeed(uint64_t seed) { rng_.seed(seed); }

    bool damagesBytes() const { return corrupt_ > 0 || drop_ > 0 || garbage_ > 0; }
    // Copies `bytes` into `out` with the byte faults applied. Drops and
    // insertions work on whole 32-bit words (the bridge's bus width) so the
    // frames after a fault stay 4-byte aligned.
    void damage(std::span<const uint8_t> bytes, std::vector<uint8_t>& out);

    // Called once per write and once per read completion attempt.
    WriteFault nextWrite();
    bool nextReadTimesOut();

    const Counts& counts() const { return counts_; }

private:
    bool hit(double p) { return p > 0 && unit_(rng_) < p; }
    static bool countHits(uint64_t every, uint64_t& count);

    std::mt19937_64 rng_;
    std::uniform_real_distribution<double> unit_{0.0, 1.0};
    double corrupt_ = 0;
    double drop_ = 0;
    double garbage_ = 0;
    uint64_t shortEvery_ = 0;
    uint64_t timeoutEvery_ = 0;
    uint64_t writesForShort_ = 0;
    uint64_t writesForTimeout_ = 0;
    uint64_t readsForTimeout_ = 0;
    Counts counts_;
};

}  // namespace torvex::sim
