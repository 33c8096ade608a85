#pragma once

#include <map>
#include <string>
#include <unordered_map>

#include "catalog/DesignItem.h"
#include "project/Resource.h"

namespace torvex {

// A document made of placed items (a circuit sheet, a monitor dashboard).
// `items` is keyed by each item's name: its "Name" attribute, or TYPE#k for
// an item whose name is empty or absent (k = 1, 2, ... counting the unnamed
// items of that type in the order they were added: "Ground#2", "Wire#7").
// Ordered, so that writing and walking a design is reproducible.
class Design : public Resource {
public:
    // Stores the item under its key and returns the key. An item whose
    // non-empty name is already taken by a named item replaces it; `replaced`
    // (when given) tells whether that happened, so the caller can warn. An
    // unnamed item holding that key as its generated key moves on to the
    // next free key instead.
    std::string addItem(DesignItem item, bool* replaced = nullptr);

    // The key addItem would store `item` under now.
    std::string keyFor(const DesignItem& item) const;

    // The "Name" attribute, empty when absent.
    static const std::string& nameOf(const DesignItem& item);

    bool operator==(const Design&) const = default;

    std::map<std::string, DesignItem> items;

private:
    // What numbering unnamed items needs, kept as they are added so that an
    // insert costs a few look-ups instead of a walk over the items. Per key
    // prefix "TYPE#": how many unnamed items are stored under a key of that
    // prefix, and `probe`, a number from which on the free key is looked for
    // (every key numbered from unnamed + 1 up to it is taken). Items inserted
    // or erased other than by addItem change the count of items: the index
    // is then made anew from them.
    struct UnnamedKeyIndex {
        struct Prefix {
            size_t unnamed = 0;
            size_t probe = 1;
        };
        std::unordered_map<std::string, Prefix> prefixes;
        size_t itemCount = 0;

        // A cache of `items`: it never makes two designs differ.
        bool operator==(const UnnamedKeyIndex&) const { return true; }
    };
    struct FreeKey {
        std::string key;
        size_t number;
    };

    FreeKey freeUnnamedKey(const std::string& prefix) const;
    void refreshUnnamedIndex();
    void countUnnamed(const std::string& key, bool added);

    UnnamedKeyIndex unnamedIndex_;
};

}  // namespace torvex
