#pragma once

#include <map>
#include <memory>
#include <string>

#include "project/Resource.h"
#include "project/ResourceParser.h"
#include "project/ResourceSerializer.h"

namespace torvex {

// One resource file known to a project, with the reader and writer of its
// kind (no serializer for a kind this library only reads).
struct ProjectResource {
    ResourcePath path;
    std::unique_ptr<ResourceParser> parser;
    std::unique_ptr<ResourceSerializer> serializer;
};

// A project directory and the resource files found in it, by kind and then
// by name. Ordered tables: walking a project gives the same order every run.
class Project : public Resource {
public:
    using KindTable = std::map<std::string, std::unique_ptr<ProjectResource>>;

    Project() = default;
    explicit Project(ResourcePath path) : Resource(std::move(path)) {}

    // The entry of `kind` named `name`, or null; creates nothing.
    const ProjectResource* findResource(const std::string& kind, const std::string& name) const;

    std::map<std::string, KindTable> resources;
};

}  // namespace torvex
