/*
 * Control API of the virtual bridge and board (libtorvexsim.so): plug virtual
 * boards in, set their faults, look at and drive their registers.
 * Every function returns TVSIM_OK (0) or a negative TVSIM_E_* code, and every
 * function is thread-safe.
 *
 * The board behind a virtual bridge:
 * - 65536 registers of 32 bits. GLB_CTRL 0x0001 (1 runs, 3 resets time and
 *   stream and halts, anything else halts), TIMING_CTRL 0x0002, READ_BACK_CFG
 *   0x0003, TIME_LO 0x0004 (simulated time in 10 ns units, read-only for the
 *   host), READ_BACK_ADDRESS_0 ... _14 at 0x0010 ... 0x001E.
 * - While running it steps its simulation at a fixed step (10 us by default),
 *   paced by the steady clock, or by hand (tvsim_set_manual_clock). Steps are
 *   made when a call touches the board (a poll of a read, a write, a control
 *   call), as many as fell due. A board that cannot keep up with the steady
 *   clock (more than 5 ms of work due at once) skips the rest and falls behind
 *   the wall clock, rather than chasing an ever longer backlog.
 * - Register messages write (three copies store the value three times) or ask
 *   for one single read-back frame; an invalid 8-byte window is skipped by
 *   one byte. Without a design the board ignores them.
 * - READ_BACK_CFG with bit 24 set starts the stream: n = bits 3..0 values
 *   from READ_BACK_ADDRESS_0 ... _(n-1) (the addresses as they are then), list
 *   id = bits 7..4, one frame every (bits 22..8) + 1 steps; bit 24 clear stops
 *   it. The frame counter counts every frame made since the last good boot or
 *   GLB_CTRL 3, those dropped for want of room too, so a gap shows a loss.
 *   While no handle is open the frames go nowhere.
 * - Boot: GPIO 0 rising enters boot mode, OUT bytes form the image (each byte
 *   sent four times), GPIO 0 falling ends it. An image that starts with
 *   "TVXSIM1\n" carries lines the board runs on every step, in order:
 *     sine DST AMPLITUDE PERIOD_S   DST = round(AMPLITUDE * sin(2 pi t / PERIOD_S))
 *     lag DST SRC TAU_S             first-order response of DST toward SRC
 *     copy DST SRC
 *   Addresses are decimal or 0x-hex; destinations lie at 0x0100 or above;
 *   blank lines and lines starting with '#' are skipped. A bad line fails the
 *   boot (see tvsim_boot_error).
 */
#ifndef TORVEXSIM_TVSIM_H
#define TORVEXSIM_TVSIM_H

#include <stddef.h>
#include <stdint.h>

#include "torvexsim/ft_driver.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TVSIM_OK = 0,
    TVSIM_E_ARGUMENT = -1,     /* NULL, empty or over-long serial, bad value */
    TVSIM_E_NO_BOARD = -2,     /* no virtual board with that serial is attached */
    TVSIM_E_ATTACHED = -3,     /* a board with that serial is already attached */
    TVSIM_E_UNKNOWN_NAME = -4, /* unknown fault or statistic name */
    TVSIM_E_STATE = -5,        /* not possible now (advancing a clock that is not manual) */
    TVSIM_E_FULL = -6,         /* the board's 64 MiB output queue has no room */
    TVSIM_E_FAILED = -7,       /* out of memory or another internal failure */
};

/* Serial numbers are 1 to 15 characters. */
TVSIM_EXPORT int tvsim_attach(const char* serial);
/* Open handles then fail with FT_IO_ERROR until they are closed. */
TVSIM_EXPORT int tvsim_detach(const char* serial);
/* Detaches every board. */
TVSIM_EXPORT int tvsim_reset(void);
/* FT_Create of this board returns `status` from now on; 0 accepts again. */
TVSIM_EXPORT int tvsim_refuse_open(const char* serial, uint32_t status);
/* Simulated time per step, 10e-9 to 1 seconds (whole nanoseconds). */
TVSIM_EXPORT int tvsim_set_step(const char* serial, double seconds);
/*
 * Fault knobs (all 0 when attached):
 *   "corrupt_rate"  0..1: each byte the board sends has one random bit flipped
 *                   with this probability.
 *   "drop_rate"     0..1: each byte the board sends is lost with this
 *                   probability, together with the rest of its 32-bit word
 *                   (the bridge moves 32-bit words, so later frames keep their
 *                   4-byte alignment).
 *   "garbage_rate"  0..1: before each byte's 32-bit word, one random word is
 *                   inserted with this probability per byte.
 *                   These three act on board-made bytes (read-backs and
 *                   frames), not on tvsim_inject bytes.
 *   "short_write_every" N: every Nth FT_WritePipe accepts only the first half
 *                   of its bytes (rounded down) and reports FT_OK with that count.
 *   "timeout_every" N: every Nth FT_WritePipe accepts nothing and returns
 *                   FT_TIMEOUT, and every Nth FT_GetOverlappedResult that
 *                   reaches the oldest queued read completes it with FT_TIMEOUT
 *                   and the bytes there are at that moment, possibly none.
 *                   Writes and read results are counted separately; when both
 *                   knobs pick one write, the time-out wins. N = 0 turns a knob
 *                   off; setting a knob restarts its count.
 *   "seed"          seeds the random faults (integer >= 0; default 1), so a
 *                   run can be repeated exactly.
 *   "tap"           1 records the OUT bytes received outside boot mode (up to
 *                   64 MiB) for tvsim_tap; 0 stops recording and discards them.
 */
TVSIM_EXPORT int tvsim_set_fault(const char* serial, const char* name, double value);
/* address 0 ... 0xFFFF. Setting a control register acts as a host write would
 * (GLB_CTRL runs or halts, READ_BACK_CFG starts or stops streaming); setting
 * TIME_LO sets the simulated time. */
TVSIM_EXPORT int tvsim_get_register(const char* serial, uint32_t address, uint32_t* value);
TVSIM_EXPORT int tvsim_set_register(const char* serial, uint32_t address, uint32_t value);
/*
 * Statistics: "boot_count", "boot_failures", "image_size" (bytes of the loaded
 * design after de-quadrupling; 0 without a design), "messages" (valid host
 * messages), "bad_messages" (one-byte skips over invalid windows),
 * "ignored_messages" (valid messages while no design is loaded),
 * "reads_answered", "reads_dropped", "frames_sent", "frames_dropped" (did not
 * fit in the 64 MiB output queue), "running", "streaming", "boot_line",
 * "boot_mode", "open", "steps", "skipped_steps" (steps a board too slow for
 * the steady clock left out), "queued_bytes" (waiting for the host's reads),
 * "design_lines", "tap_dropped" (OUT bytes beyond the tap's 64 MiB), and the
 * faults injected since attach: "corrupted_bytes", "dropped_words",
 * "garbage_words", "short_writes", "timed_out_writes", "timed_out_reads".
 */
TVSIM_EXPORT int tvsim_get_stat(const char* serial, const char* name, double* value);
/* Raw bytes into the IN stream, after what the board has already sent;
 * TVSIM_E_FULL (and nothing queued) when they do not fit. */
TVSIM_EXPORT int tvsim_inject(const char* serial, const uint8_t* bytes, size_t length);
/* Copies and clears up to `capacity` OUT bytes; returns the count (>= 0) or an error. */
TVSIM_EXPORT int tvsim_tap(const char* serial, uint8_t* dst, size_t capacity);
/* manual = 1: the board's clock stands still and moves only by
 * tvsim_advance_clock (repeatable runs, faster than real time); 0: back to the
 * steady clock. Simulated time never jumps at a switch. */
TVSIM_EXPORT int tvsim_set_manual_clock(const char* serial, int manual);
/* Moves a manual clock on by `seconds` (>= 0) and runs every step that falls
 * due; TVSIM_E_STATE when the clock is not manual. */
TVSIM_EXPORT int tvsim_advance_clock(const char* serial, double seconds);
/* Why the last boot failed ("" after a good boot or before any boot). Copies
 * at most capacity - 1 characters and a NUL; returns the full length. */
TVSIM_EXPORT int tvsim_boot_error(const char* serial, char* dst, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* TORVEXSIM_TVSIM_H */
