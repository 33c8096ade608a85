#pragma once

#include <complex>
#include <string>
#include <unordered_map>

#include "catalog/DesignItemSpec.h"

namespace torvex {

// Attribute values of an item by field key.
using ItemAttributes = std::unordered_map<std::string, std::string>;

// An item placed on a circuit sheet or a monitor panel. A plain value:
// copies are deep and independent.
struct DesignItem {
    DesignItemSpec spec;  // private copy of the type's catalog entry
    double x = 0;
    double y = 0;
    std::complex<double> orientation{1.0, 0.0};  // cos θ + j·sin θ
    ItemAttributes attributes;
    std::string error;  // why the last block update failed; empty when fine

    // Where a pad of this item lies on the sheet: the item's position plus
    // the pad's position turned by the orientation.
    std::complex<double> padPosition(const DesignItemPad& pad) const {
        return std::complex<double>(x, y) + orientation * std::complex<double>(pad.x, pad.y);
    }

    friend bool operator==(const DesignItem&, const DesignItem&) = default;
};

using CircuitItem = DesignItem;
using MonitorItem = DesignItem;

}  // namespace torvex

namespace torvex_algo {

// The attribute's text as a number: the leading decimal floating-point
// number after any white space, trailing text ignored. `defaultValue` when
// the key is absent, the text does not begin with a number ("inf", "nan"
// and hexadecimal do not count) or the number is out of range.
double getDoubleConfig(const torvex::ItemAttributes& attributes, const std::string& key, double defaultValue);

}  // namespace torvex_algo
