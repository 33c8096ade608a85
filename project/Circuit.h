#pragma once

#include <string_view>

#include "project/Design.h"

namespace torvex {

// A schematic sheet (circuit/<name>.yml): components, wires, labels, sheets
// and blocks; `isMain` marks the sheet the user chose as top level.
class Circuit : public Design {
public:
    static constexpr std::string_view kKind = "circuit";

    bool operator==(const Circuit&) const = default;

    bool isMain = false;
};

}  // namespace torvex
