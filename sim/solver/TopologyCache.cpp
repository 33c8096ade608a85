/*
 * Keeps factorisations keyed by topology in heap slots that are reused. An index maps each key to
 * its slot, and freed slots go on a free list. Past capacity, the slot with the oldest use stamp
 * is evicted. find and insert stamp the slot from a rising clock. erase and clear stamp zero and
 * free slots without releasing their memory.
 */
#include "sim/solver/TopologyCache.h"

#include <algorithm>

namespace torvex::sim::solver {

TopologyCache::TopologyCache(int unknowns) {
    // Each slot holds the factors twice (by rows and by columns).
    const size_t bytesPerSlot = 2 * sizeof(double) * static_cast<size_t>(unknowns) * static_cast<size_t>(unknowns) + 1;
    // The +1 keeps the divisor nonzero for 0 unknowns. For 100 unknowns a slot takes 160001 bytes,
    // and the budget gives about 1677 slots, clamped to 256. Capacity never drops below 4, even
    // when that exceeds the budget.
    capacity_ = std::clamp<size_t>(kMemoryBudget / bytesPerSlot, 4, kCapacity);
}

const DenseLu* TopologyCache::find(const TopologyKey& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    Slot& slot = *slots_[found->second];
    slot.lastUse = ++clock_;
    return &slot.lu;
}

DenseLu& TopologyCache::insert(const TopologyKey& key) {
    size_t at;
    if (!free_.empty()) {
        at = free_.back();
        free_.pop_back();
    } else if (slots_.size() < capacity_) {
        at = slots_.size();
        slots_.push_back(std::make_unique<Slot>());
    } else {
        // Reached only with no free slot, so every candidate holds a live key.
        auto oldest = std::min_element(slots_.begin(), slots_.end(),
                                       [](const auto& x, const auto& y) { return x->lastUse < y->lastUse; });
        at = static_cast<size_t>(oldest - slots_.begin());
        // The evicted key must leave the index before its slot is reused.
        index_.erase((*oldest)->key);
    }
    Slot& slot = *slots_[at];
    slot.key = key;
    slot.lastUse = ++clock_;
    index_[key] = at;
    return slot.lu;
}

void TopologyCache::erase(const TopologyKey& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return;
    slots_[found->second]->lastUse = 0;
    free_.push_back(found->second);
    index_.erase(found);
}

void TopologyCache::clear() {
    free_.clear();
    for (size_t i = 0; i < slots_.size(); ++i) {
        slots_[i]->lastUse = 0;
        free_.push_back(i);
    }
    index_.clear();
}

}  // namespace torvex::sim::solver
