// Routing the library's log to the caller.
#include "log/Logger.h"
#include "torvexpy_log.h"

extern "C" {

void tvx_set_log_callback(tvx_log_callback callback, void* context) {
    torvex::Logger::setSink(callback, context);
}

}  // extern "C"
