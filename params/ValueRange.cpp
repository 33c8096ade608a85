/*
 * contains refuses NaN and infinities first; intersect takes the tighter ends, so [0, 10] and [2,
 * 20] give [2, 10], whole if either is.
 */
#include <algorithm>
#include <cmath>

#include "params/ConfigParameter.h"

namespace torvex {

bool ValueRange::contains(double x) const {
    return std::isfinite(x) && x >= min && x <= max && (!whole || std::trunc(x) == x);
}

ValueRange ValueRange::intersect(const ValueRange& other) const {
    return {std::max(min, other.min), std::min(max, other.max), whole || other.whole};
}

}  // namespace torvex
