#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace torvex {

// The cache key of a resource path: "/" followed by every segment, each
// followed by "/" (("projects", "demo") gives "/projects/demo/"). A project's
// key is therefore a prefix of the keys of everything below it.
std::string resourcePathKey(const std::vector<std::string>& segments);

// Computed objects (project specifications) kept under the key of the path
// they belong to. The cache never replaces or drops an entry by itself.
// Entries are shared: copy out of them, never hand out a reference that a
// caller could change. Used by one thread at a time.
template <class T>
class ResourceCache {
public:
    virtual ~ResourceCache() = default;

    static std::string pathToHash(const std::vector<std::string>& segments) { return resourcePathKey(segments); }

    // The entry under `key`, or null.
    std::shared_ptr<const T> find(const std::string& key) const {
        auto entry = entries.find(key);
        return entry == entries.end() ? nullptr : entry->second;
    }

    void store(const std::string& key, T value) { entries[key] = std::make_shared<T>(std::move(value)); }

    // Drops every entry whose key begins with `keyPrefix` (a project's key
    // drops the project and everything below it); returns how many.
    size_t eraseUnder(const std::string& keyPrefix) {
        return std::erase_if(entries, [&](const auto& entry) { return entry.first.starts_with(keyPrefix); });
    }

    std::unordered_map<std::string, std::shared_ptr<T>> entries;
};

}  // namespace torvex
