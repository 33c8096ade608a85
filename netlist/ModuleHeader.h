#pragma once

#include <optional>
#include <string_view>

namespace torvex {

// The parts of a Verilog module header "module NAME [#(PARAMETERS)] (PORTS);"
// as views into the scanned text.
struct ModuleHeader {
    std::string_view name;
    std::string_view parameters;  // between the parentheses after "#"; empty without them
    std::string_view ports;       // between the port list's parentheses
};

// The first module header of comment-free Verilog: the first match of
//   \bmodule\s+(\w+)\s*(#\s*\(([\s\S]*?)\)\s*)?\s*\(([\s\S]*?)\)\s*;
// (groups 1, 3 and 4), found in one forward pass. A backtracking search of
// that pattern retries every later "module" word up to the end of the text,
// which takes seconds on a megabyte of headers that never close.
std::optional<ModuleHeader> findModuleHeader(std::string_view code);

}  // namespace torvex
