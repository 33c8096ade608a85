/*
 * torvexpy log routing: an extension beside the tv_* interface of torvexpy.h
 * for callers that show the library's log their own way (a notebook, a GUI,
 * Python's logging).
 */
#ifndef TORVEXPY_LOG_H
#define TORVEXPY_LOG_H

#include "torvexpy.h"

#ifdef __cplusplus
extern "C" {
#endif

/* level: 0 DEBUG, 1 PEEK, 2 INFO, 3 WARNING, 4 ERROR. message: the text
 * without time, level or line end, valid during the call. context: as given
 * to tvx_set_log_callback. */
typedef void (*tvx_log_callback)(int level, const char* message, void* context);

/* Sends every log line that passes the threshold (tv_set_log_level) to
 * `callback` instead of standard output; NULL restores standard output, the
 * default. The callback runs on the thread that logs (the caller's or one of
 * a board's worker threads), possibly on several at once, with no lock of
 * the library held; it must not call tvx_set_log_callback. Returns once no
 * call of the previous callback is still running, so its context may then be
 * freed. */
TVX_API void tvx_set_log_callback(tvx_log_callback callback, void* context);

#ifdef __cplusplus
}
#endif

#endif /* TORVEXPY_LOG_H */
