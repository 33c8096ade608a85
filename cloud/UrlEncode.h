#pragma once

#include <string>
#include <string_view>

namespace torvex {

// Percent-encodes a query value: letters, digits and "-._~" stay as they are,
// every other byte becomes %XX. A token or id can then never add a parameter
// ("&req_type=...") or change one ("+" read as a space) on the service side.
std::string urlEncode(std::string_view value);

}  // namespace torvex
