#include "project/Design.h"

#include <string_view>

namespace torvex {

const std::string& Design::nameOf(const DesignItem& item) {
    static const std::string kNoName;
    auto name = item.attributes.find("Name");
    return name == item.attributes.end() ? kNoName : name->second;
}

std::string Design::keyFor(const DesignItem& item) const {
    const std::string& name = nameOf(item);
    if (!name.empty()) return name;

    // Unnamed items must never replace each other: number them per type.
    const std::string prefix = item.spec.typeName + "#";
    size_t unnamed = 0;
    for (auto it = items.lower_bound(prefix); it != items.end() && it->first.starts_with(prefix); ++it) {
        if (nameOf(it->second).empty()) ++unnamed;
    }
    // A named item may have taken a key of this form; take the next free one.
    std::string key;
    for (size_t k = unnamed + 1; items.contains(key = prefix + std::to_string(k)); ++k) {
    }
    return key;
}

std::string Design::addItem(DesignItem item, bool* replaced) {
    std::string key = keyFor(item);
    auto slot = items.find(key);
    if (slot != items.end() && nameOf(slot->second).empty()) {
        // The item is named like the key an unnamed item was given: the
        // unnamed one moves on to the next free key instead of being lost.
        DesignItem unnamed = std::move(slot->second);
        slot->second = std::move(item);
        addItem(std::move(unnamed));
        if (replaced) *replaced = false;
        return key;
    }
    auto [stored, inserted] = items.insert_or_assign(key, std::move(item));
    if (replaced) *replaced = !inserted;
    return key;
}

}  // namespace torvex
