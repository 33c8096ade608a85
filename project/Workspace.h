#pragma once

#include <map>
#include <memory>
#include <string>

#include "project/Project.h"

namespace torvex {

// The projects loaded so far, by project name.
class Workspace {
public:
    Workspace() = default;
    virtual ~Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Stores the project under its name, destroying a project stored there
    // before; returns the stored project.
    Project& store(std::unique_ptr<Project> project);

    // The project of that name, or null.
    Project* find(const std::string& name) const;

    std::map<std::string, std::unique_ptr<Project>> projects;
};

}  // namespace torvex
