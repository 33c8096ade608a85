#pragma once

#include <string>

namespace torvex::buildd {

// One line of the service's activity on standard error (standard output
// carries only the address line). Tokens are never written.
void journal(const std::string& line);

}  // namespace torvex::buildd
