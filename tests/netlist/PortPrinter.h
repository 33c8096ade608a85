#pragma once

#include <ostream>

#include "ports/Port.h"

namespace torvex {

// Lets test failures show ports as "input wire 8 a".
inline void PrintTo(const Port& port, std::ostream* out) {
    *out << port.direction << " " << port.type << " " << port.width << " " << port.name;
}

}  // namespace torvex
