/*
 * Owns the loaded projects in a name-keyed map and looks them up by name.
 */
#include "project/Workspace.h"

#include <stdexcept>

namespace torvex {

Project& Workspace::store(std::unique_ptr<Project> project) {
    if (!project) throw std::invalid_argument("Workspace::store needs a project");
    // Keyed by path.getName(); the assignment destroys any project already stored under that name.
    std::unique_ptr<Project>& slot = projects[project->path.getName()];
    slot = std::move(project);
    return *slot;
}

Project* Workspace::find(const std::string& name) const {
    auto found = projects.find(name);
    return found == projects.end() ? nullptr : found->second.get();
}

}  // namespace torvex
