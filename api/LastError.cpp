/*
 * Keeps each thread's last failure code and message in thread-local storage, so one thread's error
 * never overwrites another's.
 */
#include "api/LastError.h"

#include "torvexpy.h"

namespace torvex::api {

namespace {
thread_local std::string t_last_error;
thread_local int t_last_code = TV_OK;
}  // namespace

void setLastError(int code, const std::string& message) {
    t_last_error = message;
    t_last_code = code;
}

const std::string& lastErrorMessage() { return t_last_error; }

int lastErrorCode() { return t_last_code; }

}  // namespace torvex::api
