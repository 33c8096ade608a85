/*
 * torvexpy - host library for the Torvex hardware-in-the-loop simulator board.
 *
 * A flat C interface meant to be loaded from a scripting language. Every
 * function returns a status code (0 or a positive needed length on success, a
 * negative code on failure) and never throws. The text of the last failure is
 * kept per calling thread: fetch it with tv_last_error()/tv_last_error_code().
 *
 * Result codes: TV_OK and the TV_E_* codes below.
 *
 * Strings out ("needed length"): functions that write text into a caller
 * buffer `dst` of `dst_len` bytes return the text length + 1. The text and its
 * NUL are copied only when dst is not NULL and dst_len is at least that; the
 * text is never truncated. Ask with dst = NULL, allocate, ask again.
 *
 * Lists out: every item is followed by a line feed ("a\nb\n"); an empty list
 * is the empty text.
 *
 * Handles: a device handle comes from tv_open, a build handle from
 * tv_build_open. Both are opaque. Calls on one handle may run on several
 * threads at once, but a handle must not be closed while another call on it
 * is still running.
 */
#ifndef TORVEXPY_H
#define TORVEXPY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Named values ------------------------------------------------------ */

/* Version of this interface (tv_api_version); the shared library's
 * SOVERSION. */
#define TV_API_VERSION 1

/* Result codes. */
#define TV_OK 0
/* the operation failed (exception text, time-out, unreadable interface) */
#define TV_E_FAILED (-1)
/* the handle is not registered (never opened, or already closed) */
#define TV_E_INVALID_HANDLE (-2)
/* a required argument is NULL or empty, or a number is out of range */
#define TV_E_INVALID_ARGUMENT (-3)
/* a named signal, device, design image or interface file does not exist */
#define TV_E_NOT_FOUND (-4)
/* the device is connected but cannot be opened */
#define TV_E_BUSY (-6)

/* Board states (tv_get_state). */
#define TV_STATE_IDLE 0 /* no design */
#define TV_STATE_BOOTING 1
#define TV_STATE_STOPPED 2 /* design loaded, not running */
#define TV_STATE_PAUSED 3
#define TV_STATE_RUNNING 4

/* Build status codes (tv_build_update, tv_build_status); the last three are
 * final. */
#define TV_BUILD_CREATED 0
#define TV_BUILD_WAITING 1
#define TV_BUILD_BUILDING 2
#define TV_BUILD_DONE 3
#define TV_BUILD_CANCELLED 5
#define TV_BUILD_FAILED 6

/* Log levels (tv_set_log_level); TV_LOG_OFF and above silence the log. */
#define TV_LOG_DEBUG 0
#define TV_LOG_PEEK 1
#define TV_LOG_INFO 2
#define TV_LOG_WARNING 3
#define TV_LOG_ERROR 4
#define TV_LOG_OFF 5

/* Largest number of signals a read list may hold (tv_max_read_list). */
#define TV_MAX_READ_LIST 14

#if defined(TORVEXPY_BUILDING)
#define TV_API __attribute__((visibility("default")))
#else
#define TV_API
#endif
/* The tvx_ extensions (torvexpy_*.h) are exported the same way. */
#define TVX_API TV_API

/* ---- Library, errors and log ------------------------------------------ */

/* Version of this interface: always TV_API_VERSION. */
TV_API int tv_api_version(void);

/* The calling thread's last failure message (needed-length convention).
 * With no failure yet on this thread: returns 1 and writes "" when dst fits. */
TV_API int tv_last_error(char* dst, int dst_len);

/* The calling thread's last failure code, 0 if it has had none. */
TV_API int tv_last_error_code(void);

/* Log threshold: a TV_LOG_* level, TV_LOG_ERROR by default. Messages below
 * it are not written; TV_LOG_OFF or more silences the log. The log is
 * written to standard output, one whole line per message, unless a callback
 * takes it (tvx_set_log_callback, torvexpy_log.h). */
TV_API void tv_set_log_level(int level);

/* Largest number of signals a read list may hold: always TV_MAX_READ_LIST. */
TV_API int tv_max_read_list(void);

/* ---- Devices ------------------------------------------------------------
 * Every function taking a device handle returns TV_E_INVALID_HANDLE ("invalid
 * device handle") for a handle that tv_open did not return or that is already
 * closed. */

/* Serial numbers of the connected bridges as a list text: the boards of the
 * bridge vendor's driver library (when the system has it) in its order, then
 * the virtual boards. A driver that fails to list its boards is logged and
 * skipped; TV_E_FAILED only when every driver fails ("<library>:
 * FT_CreateDeviceInfoList failed (FT_STATUS n)"). */
TV_API int tv_list_devices(char* dst, int dst_len);

/* Opens the board with this serial number (exact, case-sensitive match) and
 * starts its three worker threads, through the driver that lists it. Returns a
 * device handle, or NULL with the last error set: TV_E_INVALID_ARGUMENT empty
 * serial, TV_E_NOT_FOUND not connected (also when it went away while being
 * opened), TV_E_BUSY "device <serial> is already open in this process; ..."
 * (a board is open through one handle at a time), TV_E_BUSY present but the
 * driver refused to open it (its status in the message), TV_E_FAILED a driver
 * failure. No design is loaded yet: tv_get_state reports 0. */
TV_API void* tv_open(const char* serial);

/* The serial number the handle was opened with (needed-length convention). */
TV_API int tv_device_id(void* device, char* dst, int dst_len);

/* Stops the board's threads, closes the bridge and frees the session, also
 * while it streams. The handle is invalid afterwards (TV_E_INVALID_HANDLE on
 * any further use). No other call on this handle may still be running. */
TV_API int tv_close(void* device);

/* ---- Design ------------------------------------------------------------- */

/* Reads interface_path, binds the signals it declares and starts booting the
 * image at binary_path; returns once the boot has started (state 1, see
 * tv_get_state). TV_E_INVALID_ARGUMENT a path is NULL, TV_E_NOT_FOUND a file
 * does not exist ("binary not found: ...", "interface not found: ..."),
 * TV_E_FAILED the interface cannot be parsed or declares no signals, or the
 * image is empty. After a failure the previous design stays loaded. Loading
 * while a design runs replaces it; the new design starts stopped. The read list
 * is kept. */
TV_API int tv_load_binary(void* device, const char* binary_path, const char* interface_path);

/* As tv_load_binary with project_dir/build/Torvex.bin and
 * project_dir/build/interface.yml; TV_E_INVALID_ARGUMENT when project_dir is
 * NULL. */
TV_API int tv_load_project(void* device, const char* project_dir);

/* The loaded design's signal table as a list text, one line per signal:
 * "name,type,address,w,public" (address in decimal, w and public 1 or 0),
 * sorted byte-wise by the whole line. Empty before a design is loaded. */
TV_API int tv_list_signals(void* device, char* dst, int dst_len);

/* ---- Run control --------------------------------------------------------
 * Each call waits until the board's worker has handled it. Without a booted
 * design they do nothing and return 0. tv_start also starts streaming the
 * read list; tv_stop halts the board and resets its time; tv_resume after a
 * stop runs the board again without restarting the stream or the timer. */

TV_API int tv_start(void* device);
TV_API int tv_stop(void* device);
TV_API int tv_pause(void* device);
TV_API int tv_resume(void* device);

/* Selects the execution index 0..7 (TV_E_INVALID_ARGUMENT "execution index must
 * be 0..7" otherwise), with or without a design. */
TV_API int tv_set_execution_index(void* device, int index);

/* Any output pointer may be NULL.
 * state: a TV_STATE_* value.
 * boot_progress: fraction of the image sent, 0 before any boot.
 * elapsed_seconds: host time since tv_start less the pauses; 0 after a stop. */
TV_API int tv_get_state(void* device, int* state, double* boot_progress, double* elapsed_seconds);

/* ---- Signals ------------------------------------------------------------
 * Names are those of the loaded design (tv_list_signals). Writes return once
 * the register messages are queued for the board, in call order with every
 * other board operation. */

/* Writes a physical value (in the signal type's unit) to a named signal.
 * TV_E_INVALID_ARGUMENT name NULL; TV_E_NOT_FOUND "unknown signal: <name>";
 * TV_E_INVALID_ARGUMENT "signal is read-only: <name>" for a signal the design
 * declares w: false; TV_E_INVALID_ARGUMENT "value out of range: <name> =
 * <value>, allowed <min> .. <max> [unit]" for NaN, an infinity or a value
 * outside the type's range ("whole numbers" for Integer and BoolParameter,
 * 0 .. 1 for DutyCycle). A refused write sends the board nothing. */
TV_API int tv_write_signal(void* device, const char* name, double value);

/* The raw escape hatch: writes a 32-bit register word to the signal's (first)
 * register as it is, bypassing the conversion and the checks of
 * tv_write_signal (read-only signals and ranges included). -3 name NULL,
 * -4 "unknown signal: <name>". */
TV_API int tv_write_raw_signal(void* device, const char* name, unsigned raw);

/* *completed = 1 when no tv_read_signal_sync request is waiting for the
 * board's answer, 0 otherwise (an unanswered request expires after 2 s).
 * TV_E_INVALID_ARGUMENT when completed is NULL. */
TV_API int tv_write_completed(void* device, int* completed);

/* The value of a read-list signal in the newest streamed sample (0.0 until the
 * first sample after tv_set_read_list); the board is not asked.
 * TV_E_INVALID_ARGUMENT name or value NULL, TV_E_NOT_FOUND "signal is not in
 * the read list: <name>". */
TV_API int tv_read_signal(void* device, const char* name, double* value);

/* Asks the board for one signal and waits up to timeout_s seconds (whole
 * milliseconds) for its value. TV_E_INVALID_ARGUMENT name or value NULL, or a
 * negative or NaN timeout; TV_E_NOT_FOUND unknown signal; TV_E_FAILED "the
 * device did not answer a read of <name>" (value untouched). Concurrent calls
 * are served one at a time. */
TV_API int tv_read_signal_sync(void* device, const char* name, double timeout_s, double* value);

/* ---- Read list and samples --------------------------------------------- */

/* Sets the streamed signals: `count` NUL-terminated names stored one after
 * another in `names` (NULL or count 0: no signals), at most TV_MAX_READ_LIST; a
 * name may appear twice. The board sends one sample every 2^sampling_index
 * steps (0..15). TV_E_INVALID_ARGUMENT count above TV_MAX_READ_LIST or
 * negative, or sampling_index above 15; TV_E_NOT_FOUND "unknown signal: <name>"
 * for the first undeclared name, and nothing changes. The newest sample is
 * reset (values 0.0, time 0, count 0). While running, the new list streams at
 * once; otherwise from the next tv_start. */
TV_API int tv_set_read_list(void* device, const char* names, int count, unsigned sampling_index);

/* The current read list as a list text, in the order it was set. */
TV_API int tv_get_read_list(void* device, char* dst, int dst_len);

/* Copies the newest sample's values, in read-list order, into values[0 ..
 * min(capacity, list length)). sample_time: the board's time of the sample in
 * seconds since tv_start; sample_count: samples received since the list was
 * set; both may be NULL. Returns the list length (also when capacity is
 * smaller); TV_E_INVALID_ARGUMENT "values buffer is required" when values is
 * NULL or capacity negative. */
TV_API int tv_read_sample(void* device, double* values, int capacity, double* sample_time,
                          uint64_t* sample_count);

/* ---- Builds ------------------------------------------------------------- */

/* A build turns a project's schematic into a design image on a build service:
 * open, start, call tv_build_update until the status code is final
 * (TV_BUILD_DONE, TV_BUILD_CANCELLED or TV_BUILD_FAILED), close. A job may be
 * started again after it ended; every start uploads a new request. Calls on one
 * build handle must not overlap; different build jobs are independent.
 *
 * Status codes: TV_BUILD_CREATED, TV_BUILD_WAITING, TV_BUILD_BUILDING
 * (progress: the service's number, -1 with "Unknown status." when its answer
 * is not one), TV_BUILD_DONE (progress 100; project_dir/build holds
 * Torvex.bin and interface.yml), TV_BUILD_CANCELLED, TV_BUILD_FAILED.
 * Messages of TV_BUILD_FAILED (<url> is the service's address as given to
 * tv_build_open; the token never appears):
 *   "Cannot reach the build service at <url>: <reason>."
 *       no connection (refused, no route, timed out) or no readable answer
 *   "Secure connection to the build service at <url> failed: <reason>"
 *       the TLS handshake failed (a service that does not speak HTTPS)
 *   "The build service at <url> has an untrusted certificate: <reason>. ..."
 *       the certificate's authority is not trusted, or it names another host
 *   "The build service at <url> rejected the access token (<reason>).
 *    Request one at <address>."                   the service refused the token
 *   "Error generating build files. Verify your circuits."
 *       the netlist could not be made (the log says why) or the upload failed
 *   "Design error detected. Verify your circuits."    the service said so
 *   "Error receiving the files."
 *       the result lacked a design image; the previous build is kept */

/* Opens a build job: loads the project and resolves its circuits. token: the
 * build service access token. suffix: request-type suffix (NULL = none). url:
 * the service's base address, "https://host[:port][/path]" or "http://" for a
 * service on this machine (NULL = https://localhost:8443). Returns a build
 * handle, or NULL with TV_E_INVALID_ARGUMENT (project_dir NULL, token NULL or
 * empty) or TV_E_FAILED ("project not found: <dir>", "could not load project:
 * <dir>", "project declares no circuits: <dir>", an invalid address). */
TV_API void* tv_build_open(const char* project_dir, const char* token, const char* suffix,
                           const char* url);

/* Checks the token, writes and uploads the netlist, sends the first poll.
 * Runs on the calling thread up to the upload. Returns 0; failures show in
 * the status (TV_BUILD_FAILED). */
TV_API int tv_build_start(void* build);

/* Takes the answer of the poll in flight, if it has arrived, and sends the
 * next poll; a finished build's result is installed into project_dir/build.
 * Changes nothing before a start, after a failed start, after a cancel and
 * after a final status. Then reports as tv_build_status. */
TV_API int tv_build_update(void* build, int* status, double* progress, char* message,
                           int message_len);

/* The status code and progress (where the pointers are not NULL) and the
 * message (needed-length convention; returns its length + 1). */
TV_API int tv_build_status(void* build, int* status, double* progress, char* message,
                           int message_len);

/* Asks the service to cancel the current request; the status becomes
 * TV_BUILD_CANCELLED, "Build cancelled by the user.". Returns 0. */
TV_API int tv_build_cancel(void* build);

/* Ends a poll still in flight (without waiting for a slow service), then frees
 * the build job. Returns TV_OK, or TV_E_INVALID_HANDLE for a handle not open.
 */
TV_API int tv_build_close(void* build);

#ifdef __cplusplus
}
#endif

#endif /* TORVEXPY_H */
