#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "project/Resource.h"

namespace torvex {

// One named register of a compiled design, as listed in its interface file.
struct ProjectSignal {
    std::string name;
    std::string type;          // parameter type name
    std::string defaultValue;  // kept as written, not interpreted here
    int32_t address = 0;
    bool w = false;
    bool isPublic = false;

    bool operator==(const ProjectSignal&) const = default;
};

// The signal table of a compiled design, keyed by signal name. Ordered, so
// that everything built by walking it comes out the same on every run.
class ProjectInterface : public Resource {
public:
    bool operator==(const ProjectInterface&) const = default;

    std::map<std::string, ProjectSignal> signals;
};

}  // namespace torvex
