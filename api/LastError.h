#pragma once

#include <string>

namespace torvex::api {

// The calling thread's last failure: message first, code second. A success
// leaves both as they are.
void setLastError(int code, const std::string& message);
const std::string& lastErrorMessage();
int lastErrorCode();

}  // namespace torvex::api
