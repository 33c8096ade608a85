/*
 * torvexpy - host library for the Torvex hardware-in-the-loop simulator board.
 *
 * A flat C interface meant to be loaded from a scripting language. Every
 * function returns a status code (0 or a positive needed length on success, a
 * negative code on failure) and never throws. The text of the last failure is
 * kept per calling thread: fetch it with tv_last_error()/tv_last_error_code().
 *
 * Result codes
 *   -1  the operation failed (exception text, time-out, unreadable interface)
 *   -2  the handle is not registered (never opened, or already closed)
 *   -3  a required argument is NULL or empty, or a number is out of range
 *   -4  a named signal, device, design image or interface file does not exist
 *   -6  the device is connected but cannot be opened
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

#if defined(TORVEXPY_BUILDING)
#define TV_API __attribute__((visibility("default")))
#else
#define TV_API
#endif

/* ---- Library, errors and log ------------------------------------------ */

/* Version of this interface: always 1. */
TV_API int tv_api_version(void);

/* The calling thread's last failure message (needed-length convention).
 * With no failure yet on this thread: returns 1 and writes "" when dst fits. */
TV_API int tv_last_error(char* dst, int dst_len);

/* The calling thread's last failure code, 0 if it has had none. */
TV_API int tv_last_error_code(void);

/* Log threshold: 0 DEBUG, 1 PEEK, 2 INFO, 3 WARNING, 4 ERROR (default).
 * Messages below it are not written; 5 or more silences the log. The log is
 * written to standard output, one whole line per message. */
TV_API void tv_set_log_level(int level);

/* Largest number of signals a read list may hold: always 14. */
TV_API int tv_max_read_list(void);

/* ---- Devices ------------------------------------------------------------ */

/* Serial numbers of the connected bridges as a list text. -1 on a driver
 * failure. */
TV_API int tv_list_devices(char* dst, int dst_len);

/* Opens the board with this serial number (exact, case-sensitive match).
 * Returns a device handle, or NULL: -3 empty serial, -4 not connected,
 * -6 present but the driver refused to open it (its status in the message). */
TV_API void* tv_open(const char* serial);

/* The serial number the handle was opened with (needed-length convention). */
TV_API int tv_device_id(void* device, char* dst, int dst_len);

/* Stops the board's threads, closes the bridge and frees the session.
 * The handle is invalid afterwards (-2 on any further use). */
TV_API int tv_close(void* device);

/* ---- Design ------------------------------------------------------------- */

/* Boots the design image at binary_path and binds the signals declared in
 * interface_path. -3 missing argument, -4 a file does not exist, -1 the
 * interface cannot be parsed or declares no signals. */
TV_API int tv_load_binary(void* device, const char* binary_path, const char* interface_path);

/* As tv_load_binary with project_dir/build/Torvex.bin and
 * project_dir/build/interface.yml. */
TV_API int tv_load_project(void* device, const char* project_dir);

/* The loaded design's signal table, one line per signal, sorted by name. */
TV_API int tv_list_signals(void* device, char* dst, int dst_len);

/* ---- Run control -------------------------------------------------------- */

TV_API int tv_start(void* device);
TV_API int tv_stop(void* device);
TV_API int tv_pause(void* device);
TV_API int tv_resume(void* device);

/* Selects the execution index 0..7 (-3 otherwise). */
TV_API int tv_set_execution_index(void* device, int index);

/* Run state, boot progress and elapsed simulation seconds; any output
 * pointer may be NULL. */
TV_API int tv_get_state(void* device, int* state, double* boot_progress, double* elapsed_seconds);

/* ---- Signals ------------------------------------------------------------ */

/* Writes a physical value to a named signal (-4 unknown name). */
TV_API int tv_write_signal(void* device, const char* name, double value);

/* Writes a raw register word to a named signal. */
TV_API int tv_write_raw_signal(void* device, const char* name, unsigned raw);

/* Whether every queued write has reached the board (1) or not (0). */
TV_API int tv_write_completed(void* device, int* completed);

/* The latest streamed value of a signal in the read list. */
TV_API int tv_read_signal(void* device, const char* name, double* value);

/* Asks the board for one signal and waits up to timeout_s seconds. */
TV_API int tv_read_signal_sync(void* device, const char* name, double timeout_s, double* value);

/* ---- Read list and samples --------------------------------------------- */

/* Sets the streamed signals: `count` NUL-terminated names stored one after
 * another in `names`, at most 14, sampled every sampling_index 0..15. */
TV_API int tv_set_read_list(void* device, const char* names, int count, unsigned sampling_index);

/* The current read list as a list text. */
TV_API int tv_get_read_list(void* device, char* dst, int dst_len);

/* Copies the latest sample into values[0..capacity). Returns the number of
 * signals in the read list. sample_time and sample_count may be NULL. */
TV_API int tv_read_sample(void* device, double* values, int capacity, double* sample_time,
                          uint64_t* sample_count);

/* ---- Builds ------------------------------------------------------------- */

/* A build turns a project's schematic into a design image on a build service:
 * open, start, call tv_build_update until the status code is final (3, 5 or
 * 6), close. A job may be started again after it ended; every start uploads a
 * new request. Calls on one build handle must not overlap; different build
 * jobs are independent.
 *
 * Status codes: 0 created, 1 waiting, 2 building (progress: the service's
 * number, -1 with "Unknown status." when its answer is not one), 3 done
 * (progress 100; project_dir/build holds Torvex.bin and interface.yml),
 * 5 cancelled, 6 failed. Messages of code 6:
 *   "Invalid token. Check File>Settings. Request one at <address>"
 *       the service refused the token or could not be reached
 *   "Error generating build files. Verify your circuits."
 *       the netlist could not be made (the log says why) or the upload failed
 *   "Design error detected. Verify your circuits."    the service said so
 *   "Error receiving the files."
 *       the result lacked a design image; the previous build is kept */

/* Opens a build job: loads the project and resolves its circuits.
 * token: the build service access token. suffix: request-type suffix (NULL =
 * none). url: the service's base address, "https://host[:port][/path]" or
 * "http://" for a service on this machine (NULL = https://localhost:8443).
 * Returns a build handle, or NULL with -3 (project_dir NULL, token NULL or
 * empty) or -1 ("project not found: <dir>", "could not load project: <dir>",
 * "project declares no circuits: <dir>", an invalid address). */
TV_API void* tv_build_open(const char* project_dir, const char* token, const char* suffix,
                           const char* url);

/* Checks the token, writes and uploads the netlist, sends the first poll.
 * Runs on the calling thread up to the upload. Returns 0; failures show in
 * the status (code 6). */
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

/* Asks the service to cancel the current request; the status becomes 5,
 * "Build cancelled by the user.". Returns 0. */
TV_API int tv_build_cancel(void* build);

/* Ends a poll still in flight (without waiting for a slow service), then
 * frees the build job. Returns 0, or -2 for a handle not open. */
TV_API int tv_build_close(void* build);

#ifdef __cplusplus
}
#endif

#endif /* TORVEXPY_H */
