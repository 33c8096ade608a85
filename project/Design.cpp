#include "project/Design.h"

#include <algorithm>

namespace torvex {

const std::string& Design::nameOf(const DesignItem& item) {
    static const std::string kNoName;
    auto name = item.attributes.find("Name");
    return name == item.attributes.end() ? kNoName : name->second;
}

std::string Design::keyFor(const DesignItem& item) const {
    const std::string& name = nameOf(item);
    if (!name.empty()) return name;
    return freeUnnamedKey(item.spec.typeName + "#").key;
}

Design::FreeKey Design::freeUnnamedKey(const std::string& prefix) const {
    // Unnamed items must never replace each other: number them per type.
    size_t number = 1;
    if (unnamedIndex_.itemCount == items.size()) {
        auto known = unnamedIndex_.prefixes.find(prefix);
        if (known != unnamedIndex_.prefixes.end()) number = std::max(known->second.unnamed + 1, known->second.probe);
    } else {
        // The index is behind: count as it would have.
        for (auto it = items.lower_bound(prefix); it != items.end() && it->first.starts_with(prefix); ++it) {
            if (nameOf(it->second).empty()) ++number;
        }
    }
    // A named item may have taken a key of this form; take the next free one.
    std::string key;
    for (; items.contains(key = prefix + std::to_string(number)); ++number) {
    }
    return {std::move(key), number};
}

void Design::refreshUnnamedIndex() {
    if (unnamedIndex_.itemCount == items.size()) return;
    unnamedIndex_.prefixes.clear();
    for (const auto& [key, item] : items) {
        if (nameOf(item).empty()) countUnnamed(key, true);
    }
    unnamedIndex_.itemCount = items.size();
}

void Design::countUnnamed(const std::string& key, bool added) {
    // The key counts for every prefix that ends in '#': a type name may hold
    // one itself.
    for (size_t hash = key.find('#'); hash != std::string::npos; hash = key.find('#', hash + 1)) {
        UnnamedKeyIndex::Prefix& prefix = unnamedIndex_.prefixes[key.substr(0, hash + 1)];
        if (added) {
            ++prefix.unnamed;
        } else {
            // A key below the probe is free again.
            --prefix.unnamed;
            prefix.probe = prefix.unnamed + 1;
        }
    }
}

std::string Design::addItem(DesignItem item, bool* replaced) {
    refreshUnnamedIndex();
    if (replaced) *replaced = false;
    if (nameOf(item).empty()) {
        const std::string prefix = item.spec.typeName + "#";
        FreeKey free = freeUnnamedKey(prefix);
        items.emplace(free.key, std::move(item));
        countUnnamed(free.key, true);
        // Every key from the count up to this one is taken now.
        unnamedIndex_.prefixes[prefix].probe = free.number + 1;
        unnamedIndex_.itemCount = items.size();
        return std::move(free.key);
    }

    std::string key = nameOf(item);
    auto slot = items.find(key);
    if (slot != items.end() && nameOf(slot->second).empty()) {
        // The item is named like the key an unnamed item was given: the
        // unnamed one moves on to the next free key instead of being lost.
        DesignItem unnamed = std::move(slot->second);
        slot->second = std::move(item);
        countUnnamed(key, false);
        addItem(std::move(unnamed));
        return key;
    }
    auto [stored, inserted] = items.insert_or_assign(key, std::move(item));
    if (replaced) *replaced = !inserted;
    unnamedIndex_.itemCount = items.size();
    return key;
}

}  // namespace torvex
