#pragma once

#include <vector>

#include "project/Resource.h"

namespace torvex {

// Writes one kind of resource file.
class ResourceSerializer {
public:
    virtual ~ResourceSerializer() = default;

    // The complete file content for `resource`, which must be of the
    // serializer's class (std::invalid_argument otherwise).
    virtual std::vector<char> serialize(const Resource& resource) = 0;

    // The complete file content of a new, empty resource of the kind.
    virtual std::vector<char> serialize() = 0;
};

}  // namespace torvex
