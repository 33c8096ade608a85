/*
 * torvexpy capture - every frame of a read list, into memory or a file.
 *
 * Beside tv_read_sample, which keeps only the newest sample, a capture keeps
 * every frame the board streams: its board time (seconds since tv_start), the
 * board's frame count and the values in list order. Frames go into a ring the
 * caller sizes and drains with tvx_capture_read, or, when a .tslog path is
 * given, to that file on a library thread.
 *
 * Conventions are those of torvexpy.h: status codes (0 or a count on success,
 * negative on failure), the calling thread's last error (tv_last_error,
 * tv_last_error_code), caller-owned buffers, opaque handles checked against a
 * registry. Codes: -1 failed, -2 "invalid capture handle" or "invalid device
 * handle", -3 bad argument, -4 unknown or uncaptured signal, -5 not possible
 * in the board's state ("the board is not running"), -6 a capture already
 * runs on this board, -7 the capture has ended for the reason in *state and
 * the last error, and holds no more frames.
 *
 * Losses are never hidden. Two kinds are counted apart: frames that did not
 * fit in the ring (overflow; the newest frame is the one dropped) and frames
 * the board numbered but that never arrived (gaps in the board's frame count).
 * Each gap is also recorded with the board time and count of the first frame
 * after it (tvx_capture_gaps).
 *
 * Threads: frames are taken on the board's parse thread, which a capture
 * never blocks. Calls on one capture may come from several threads, reads
 * are served one at a time; a capture must not be closed while another call
 * on it runs. Closing the board (tv_close) ends its capture; the capture
 * handle stays valid until tvx_capture_close.
 */
#ifndef TORVEXPY_CAPTURE_H
#define TORVEXPY_CAPTURE_H

#include <stdint.h>

#include "torvexpy.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- States: why a capture ends ------------------------------------------
 * Reported by tvx_capture_read (*state) and tvx_capture_stats. Frames taken
 * before the end stay readable; once they are read, a read returns 0 for
 * TVX_STATE_COMPLETE and -7 for the others. */
#define TVX_STATE_CAPTURING 0         /* taking frames (or waiting for a trigger) */
#define TVX_STATE_COMPLETE 1          /* the frames asked for are taken, or tvx_capture_stop */
#define TVX_STATE_READ_LIST_CHANGED 2 /* tv_set_read_list, or tv_start (it programs the list afresh) */
#define TVX_STATE_BOARD_STOPPED 3     /* tv_stop */
#define TVX_STATE_BOARD_PAUSED 4      /* tv_pause */
#define TVX_STATE_UNPLUGGED 5         /* the board's link was lost */
#define TVX_STATE_DEVICE_CLOSED 6     /* tv_close */
#define TVX_STATE_DESIGN_LOADED 7     /* tv_load_binary / tv_load_project */
#define TVX_STATE_WRITE_FAILED 8      /* the .tslog file could not be written (disk full) */

/* ---- Triggers ----------------------------------------------------------- */
#define TVX_TRIGGER_NONE 0
#define TVX_TRIGGER_RISING 1  /* value reaches level after being below level - hysteresis */
#define TVX_TRIGGER_FALLING 2 /* value reaches level after being above level + hysteresis */
#define TVX_TRIGGER_ABOVE 3   /* value > level */
#define TVX_TRIGGER_BELOW 4   /* value < level */
#define TVX_TRIGGER_INSIDE 5  /* level <= value <= high */
#define TVX_TRIGGER_OUTSIDE 6 /* value < level or value > high */

typedef struct tvx_trigger {
    int kind;          /* TVX_TRIGGER_* */
    const char* signal; /* a name of the captured list */
    double level;      /* the level; the low edge of a window */
    double high;       /* the high edge of a window (INSIDE, OUTSIDE) */
    double hysteresis; /* >= 0, for RISING and FALLING */
    int pre;           /* frames kept from before the trigger frame, 0 .. ring_frames; the
                          trigger is armed once that many frames are held */
    int post;          /* frames from the trigger frame on, >= 1 */
    int rearm;         /* 0: single shot, the capture completes after post frames;
                          1: waits for the next trigger (a level kind only once its
                          condition was false again) */
} tvx_trigger;

typedef struct tvx_capture_options {
    int ring_frames;            /* ring size in frames, > 0; memory: ring_frames * (16 + 8 * signals) bytes */
    uint64_t frames;            /* without trigger: complete after this many frames (0 = until stopped) */
    const tvx_trigger* trigger; /* NULL: every frame is taken */
    const char* tslog_path;     /* NULL: the caller reads the ring; else frames are written to this
                                   .tslog file by a library thread (tvx_capture_read is refused) */
} tvx_capture_options;

typedef struct tvx_stats {
    uint64_t frames;     /* frames taken into the ring since the start */
    uint64_t written;    /* frames written to the file (file captures) */
    uint64_t overflowed; /* frames dropped because the ring was full */
    uint64_t missed;     /* frames the board numbered that never arrived */
    uint64_t gaps;       /* gaps in the board's frame count */
    uint64_t triggers;   /* triggers fired */
    int state;           /* TVX_STATE_* */
} tvx_stats;

/* ---- Capture ------------------------------------------------------------ */

/* Starts a capture on a running board (-5 "the board is not running"
 * otherwise). names/count: the signals, as for tv_set_read_list (they become
 * the read list); NULL or count 0 keeps the current read list (-3 when it is
 * empty). The list is programmed with sampling_index 0..15 either way: one
 * frame every 2^sampling_index board steps. A file capture writes the
 * .tslog header at once: a path that cannot be created fails here (-1 with
 * the system's reason) and leaves no file. The file's columns are
 * "frame_count" then the signals: each record is the board time, the
 * board's frame count and the values; a record is written whole or not at
 * all, so a file cut short reads back to its last whole record.
 * Returns a capture handle, or NULL with the last error: -2 device, -3
 * (options NULL, ring_frames <= 0, sampling index, trigger: NaN or infinite
 * level, negative hysteresis, window low above high, pre < 0 or above
 * ring_frames, post < 1, unknown kind), -4 unknown signal or a trigger
 * signal not captured, -5, -6 another capture runs on this board. */
TVX_API void* tvx_capture_open(void* device, const char* names, int count, unsigned sampling_index,
                              const tvx_capture_options* options);

/* Copies up to max_frames frames, oldest first, waiting up to timeout_s
 * seconds (>= 0) for the first: times[i] board time, counts[i] frame count,
 * values[i * signals + j] signal j. counts may be NULL. Returns the frames
 * copied (0 after a time-out or once a complete capture is drained), -7 once
 * an ended capture is drained, -3 NULL times/values, max_frames < 1 or a bad
 * time-out, or for a file capture. Where not NULL: *state the capture's
 * state, *overflowed and *missed the losses since the previous read. */
TVX_API int tvx_capture_read(void* capture, double* times, uint64_t* counts, double* values, int max_frames,
                            double timeout_s, int* state, uint64_t* overflowed, uint64_t* missed);

/* Takes the gaps recorded since the previous call, at most capacity: the
 * board time and frame count of the first frame after each gap and the
 * number of frames missing before it. Returns how many were copied. Gaps
 * beyond 65536 unread ones are counted in the stats only. */
TVX_API int tvx_capture_gaps(void* capture, double* times, uint64_t* counts, uint64_t* missing, int capacity);

/* Takes the triggers fired since the previous call (board time and frame
 * count of each trigger frame), at most capacity; returns how many. */
TVX_API int tvx_capture_triggers(void* capture, double* times, uint64_t* counts, int capacity);

/* The totals since the start and the state. */
TVX_API int tvx_capture_stats(void* capture, tvx_stats* stats);

/* The captured signals as a list text (needed-length convention). */
TVX_API int tvx_capture_signals(void* capture, char* dst, int dst_len);

/* Waits up to timeout_s seconds for the capture to end (and a file capture
 * to have written every frame); *state as in tvx_capture_stats. Returns 1
 * when it has ended, 0 on time-out. */
TVX_API int tvx_capture_wait(void* capture, double timeout_s, int* state);

/* Ends the capture (state TVX_STATE_COMPLETE unless it had ended already); a
 * file capture writes what it holds and closes the file. Frames in the ring
 * stay readable. */
TVX_API int tvx_capture_stop(void* capture);

/* Stops the capture and frees it; the handle is invalid afterwards. */
TVX_API int tvx_capture_close(void* capture);

#ifdef __cplusplus
}
#endif

#endif /* TORVEXPY_CAPTURE_H */
