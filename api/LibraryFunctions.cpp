// The five functions that need no handle and cannot fail.
#include "api/CallFrame.h"
#include "torvexpy.h"
#include "log/Logger.h"

using namespace torvex::api;

extern "C" {

int tv_api_version(void) { return 1; }

int tv_last_error(char* dst, int dst_len) { return copyText(lastErrorMessage(), dst, dst_len); }

int tv_last_error_code(void) { return lastErrorCode(); }

void tv_set_log_level(int level) { torvex::log.setThreshold(level); }

int tv_max_read_list(void) { return 14; }

}  // extern "C"
