#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "sim/solver/DenseLu.h"

namespace torvex::sim::solver {

// Which switches, diodes and thyristors conduct: one bit each.
struct TopologyKey {
    static constexpr int kBits = 128;
    uint64_t word[2] = {0, 0};

    bool test(int bit) const { return (word[bit >> 6] >> (bit & 63)) & 1; }
    void set(int bit, bool on) {
        const uint64_t mask = uint64_t{1} << (bit & 63);
        word[bit >> 6] = on ? word[bit >> 6] | mask : word[bit >> 6] & ~mask;
    }
    bool operator==(const TopologyKey&) const = default;
};

struct TopologyKeyHash {
    size_t operator()(const TopologyKey& k) const { return std::hash<uint64_t>()(k.word[0] * 0x9E3779B97F4A7C15ull ^ k.word[1]); }
};

// Factorisations by topology, the least recently used dropped beyond the
// capacity. Slots are reused, so a warm cache allocates nothing.
class TopologyCache {
public:
    static constexpr size_t kCapacity = 256;
    // Large circuits keep fewer factorisations, within about this memory.
    static constexpr size_t kMemoryBudget = size_t{256} << 20;

    // For factorisations of `unknowns` unknowns.
    explicit TopologyCache(int unknowns = 0);

    // The cached factorisation of `key`, or nullptr.
    const DenseLu* find(const TopologyKey& key);
    // A slot for `key` to factor into, evicting the least recently used.
    DenseLu& insert(const TopologyKey& key);
    // Forgets `key` (its factorisation failed).
    void erase(const TopologyKey& key);
    void clear();
    size_t size() const { return index_.size(); }

private:
    struct Slot {
        TopologyKey key;
        uint64_t lastUse = 0;
        DenseLu lu;
    };

    std::unordered_map<TopologyKey, size_t, TopologyKeyHash> index_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<size_t> free_;
    uint64_t clock_ = 0;
    size_t capacity_ = kCapacity;
};

}  // namespace torvex::sim::solver
