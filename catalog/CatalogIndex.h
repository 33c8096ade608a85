/*
 * Builds lookup maps from a catalog's spec vector, keyed by type name, and parses the
 * seven-character flag strings the catalog entries are written with.
 */
#pragma once

#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/DesignItemSpec.h"

namespace torvex::catalog_detail {

// The name maps of a catalog, filled in id order.
template <class Id>
std::map<std::string, Id> idsByName(const std::vector<DesignItemSpec>& specs) {
    std::map<std::string, Id> ids;
    // The vector index is the id; if two specs share a type name, the later id wins.
    for (std::size_t id = 0; id < specs.size(); ++id) ids[specs[id].typeName] = static_cast<Id>(id);
    return ids;
}

inline std::map<std::string, const DesignItemSpec*> specsByName(const std::vector<DesignItemSpec>& specs) {
    std::map<std::string, const DesignItemSpec*> byName;
    // The map holds pointers into specs, which stay valid only while that vector is neither
    // destroyed nor resized.
    for (const DesignItemSpec& spec : specs) byName[spec.typeName] = &spec;
    return byName;
}

// "1100011" → the seven flags.
inline std::array<bool, DesignItemSpec::FlagCount> flagsFrom(std::string_view bits) {
    if (bits.size() != DesignItemSpec::FlagCount) throw std::logic_error("A catalog entry needs seven flags");
    std::array<bool, DesignItemSpec::FlagCount> flags{};
    // Any character other than '1' reads as false.
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = bits[i] == '1';
    return flags;
}

}  // namespace torvex::catalog_detail
