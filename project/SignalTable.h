#pragma once

#include <map>
#include <string>
#include <string_view>

#include "project/Resource.h"

namespace torvex {

// Signal names mapped to text values the schematic editor gave them; this
// library carries the values without interpreting them. Ordered by name.
class SignalTable : public Resource {
public:
    std::map<std::string, std::string> signals;
};

// A log setup (logsetup/<name>.yml).
class LogSetup : public SignalTable {
public:
    static constexpr std::string_view kKind = "logsetup";
};

// A configuration (configuration/<name>.yml).
class Configuration : public SignalTable {
public:
    static constexpr std::string_view kKind = "configuration";
};

}  // namespace torvex
