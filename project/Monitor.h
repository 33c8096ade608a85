#pragma once

#include <string_view>

#include "project/Design.h"

namespace torvex {

// A dashboard (monitor/<name>.yml) of displays, actuators and plots.
class Monitor : public Design {
public:
    static constexpr std::string_view kKind = "monitor";
};

}  // namespace torvex
