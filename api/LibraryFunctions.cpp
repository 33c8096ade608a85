// The five functions that need no handle and cannot fail.
#include "api/CallFrame.h"
#include "torvexpy.h"
#include "log/Logger.h"

using namespace torvex::api;

// The log's levels and the result codes are those of the C interface; the
// lower layers keep their own numbers so that they need not see its header.
namespace {
using torvex::LogLevel;
using torvex::Status;
static_assert(static_cast<int>(LogLevel::DEBUG) == TV_LOG_DEBUG && static_cast<int>(LogLevel::PEEK) == TV_LOG_PEEK &&
              static_cast<int>(LogLevel::INFO) == TV_LOG_INFO && static_cast<int>(LogLevel::WARNING) == TV_LOG_WARNING &&
              static_cast<int>(LogLevel::ERROR) == TV_LOG_ERROR);
static_assert(static_cast<int>(Status::Failed) == TV_E_FAILED &&
              static_cast<int>(Status::InvalidHandle) == TV_E_INVALID_HANDLE &&
              static_cast<int>(Status::InvalidArgument) == TV_E_INVALID_ARGUMENT &&
              static_cast<int>(Status::NotFound) == TV_E_NOT_FOUND && static_cast<int>(Status::Busy) == TV_E_BUSY);
}  // namespace

extern "C" {

int tv_api_version(void) { return TV_API_VERSION; }

int tv_last_error(char* dst, int dst_len) { return copyText(lastErrorMessage(), dst, dst_len); }

int tv_last_error_code(void) { return lastErrorCode(); }

void tv_set_log_level(int level) { torvex::log.setThreshold(level); }

int tv_max_read_list(void) { return TV_MAX_READ_LIST; }

}  // extern "C"
