#pragma once

#include <utility>

#include "project/ResourcePath.h"

namespace torvex {

// A document of a project held in memory, with the path it lives at.
// Concrete: a bare Resource is legal. Derived documents add their content.
class Resource {
public:
    Resource() = default;
    explicit Resource(ResourcePath path) : path(std::move(path)) {}
    virtual ~Resource() = default;
    Resource(const Resource&) = default;
    Resource(Resource&&) = default;
    Resource& operator=(const Resource&) = default;
    Resource& operator=(Resource&&) = default;

    bool operator==(const Resource&) const = default;

    ResourcePath path;
};

}  // namespace torvex
