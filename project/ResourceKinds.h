#pragma once

#include <array>
#include <string>
#include <string_view>

namespace torvex {

// The kinds of resource files a project holds, in loading order. A kind's
// name is also the name of its sub-directory of the project directory.
inline constexpr std::array<std::string_view, 5> kResourceKinds{"circuit", "configuration", "monitor", "logsetup",
                                                                 "log"};

// "tslog" for recorded signal logs, "yml" for every other kind.
inline std::string extensionOfKind(std::string_view kind) { return kind == "log" ? "tslog" : "yml"; }

}  // namespace torvex
