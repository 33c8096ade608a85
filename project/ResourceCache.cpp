/*
 * Builds the cache key string for a resource path from its segments.
 */
#include "project/ResourceCache.h"

namespace torvex {

std::string resourcePathKey(const std::vector<std::string>& segments) {
    std::string key = "/";
    for (const std::string& segment : segments) key += segment + "/";
    return key;
}

}  // namespace torvex
