#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// One port of a user block as declared in its Verilog or C source.
struct Port {
    std::string direction;  // "input", "output" or "inout"
    std::string type;       // Verilog net type word ("wire", "reg", "logic") or empty
    int64_t width = 1;      // number of bits
    std::string name;

    friend bool operator==(const Port&, const Port&) = default;
};

}  // namespace torvex
