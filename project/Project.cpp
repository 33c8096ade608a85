/*
 * Looks up a resource entry by kind and name without inserting into either table.
 */
#include "project/Project.h"

namespace torvex {

const ProjectResource* Project::findResource(const std::string& kind, const std::string& name) const {
    auto table = resources.find(kind);
    if (table == resources.end()) return nullptr;
    auto entry = table->second.find(name);
    return entry == table->second.end() ? nullptr : entry->second.get();
}

}  // namespace torvex
