#pragma once

#include <memory>

#include "project/Resource.h"

namespace torvex {

// The result of loading a resource; `resource` is empty when the file was
// found but its parser could not read it.
class ResourceDTO {
public:
    ResourceDTO() = default;
    explicit ResourceDTO(std::shared_ptr<Resource> resource) : resource(std::move(resource)) {}
    virtual ~ResourceDTO() = default;

    std::shared_ptr<Resource> resource;
};

}  // namespace torvex
