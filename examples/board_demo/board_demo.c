/*
 * Runs the demo project (a buck converter) on a board: open, load, start,
 * stream a read list, step the load and print the samples with the board's time.
 *
 *   board_demo PROJECT_DIR [SERIAL] [SECONDS]
 *
 * Without SERIAL (or with an empty one) it plugs in a virtual board
 * ("TVDEMO") and uses that.
 * Written against the public headers only.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "torvexpy.h"
#include "torvexsim/tvsim.h"

/* Prints the library's last error code and message, then returns 1 so that main can write "return
   fail(...)". */
static int fail(const char* what) {
    char message[512];
    tv_last_error(message, sizeof message);
    fprintf(stderr, "%s failed (%d): %s\n", what, tv_last_error_code(), message);
    return 1;
}

static void sleep_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    /* nanosleep writes the remaining time back into t, so an interrupted sleep resumes with only
       what is left: 1500 ms starts as {1 s, 500000000 ns}. */
    while (nanosleep(&t, &t) != 0) {
    }
}

static int wait_for_boot(void* board) {
    /* Polls at most 1000 times, 10 ms apart, which is the 10 s in the message below. Any state
       from TV_STATE_STOPPED on counts as booted, and a fall back to IDLE means rejection. */
    for (int i = 0; i < 1000; ++i) {
        int state = TV_STATE_IDLE;
        double progress = 0;
        if (tv_get_state(board, &state, &progress, NULL) != TV_OK) return fail("tv_get_state");
        if (state >= TV_STATE_STOPPED) return 0;
        if (state == TV_STATE_IDLE) {
            fprintf(stderr, "the board did not accept the design image\n");
            return 1;
        }
        sleep_ms(10);
    }
    fprintf(stderr, "the boot did not finish within 10 s\n");
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s PROJECT_DIR [SERIAL] [SECONDS]\n", argv[0]);
        return 2;
    }
    const char* project = argv[1];
    /* A missing SERIAL or an empty one both select the virtual board. */
    const int virtual_board = argc <= 2 || argv[2][0] == '\0';
    const char* serial = virtual_board ? "TVDEMO" : argv[2];
    /* atof gives 0 for text that is not a number, which makes steps 0 and skips the sampling loop. */
    double seconds = argc > 3 ? atof(argv[3]) : 3.0;
    if (virtual_board && tvsim_attach(serial) != TVSIM_OK) {
        fprintf(stderr, "could not plug in a virtual board\n");
        return 1;
    }

    char devices[256];
    int needed = tv_list_devices(devices, sizeof devices);
    if (needed < 0) return fail("tv_list_devices");
    /* Any result of 0 or 1 is printed as "(none)". */
    printf("connected boards:\n%s", needed > 1 ? devices : "(none)\n");

    void* board = tv_open(serial);
    if (!board) return fail("tv_open");
    /* Stays 1 on every goto path and becomes 0 only after the final readback succeeds. */
    int rc = 1;
    if (tv_load_project(board, project) != TV_OK) {
        fail("tv_load_project");
        goto done;
    }
    if (wait_for_boot(board) != 0) goto done;
    printf("design booted\n");

    /* Names are NUL-separated in one string. count must match the four names here and the four
       slots of values below. */
    static const char names[] = "vout\0F1.L1.i\0sw\0Rload.Resistance";
    const int count = 4;
    if (tv_set_read_list(board, names, count, 9) != TV_OK) {  /* one frame every 2^9 - 1 steps */
        fail("tv_set_read_list");
        goto done;
    }
    if (tv_start(board) != TV_OK) {
        fail("tv_start");
        goto done;
    }

    printf("%10s %10s %10s %10s %10s %8s\n", "time [s]", "vout", "iL", "sw", "Rload", "samples");
    uint64_t last = 0;
    const long period_ms = 100;
    /* 3.0 s at 100 ms per period gives 30 iterations. */
    const long steps = (long)(seconds * 1000 / period_ms);
    for (long i = 0; i < steps; ++i) {
        /* Fires once, at steps / 3 (iteration 10 of 30), so the load step lands about a third of
           the way through the run. */
        if (i == steps / 3 && tv_write_signal(board, "Rload.Resistance", 2.5) != TV_OK) {
            fail("tv_write_signal");
            goto done;
        }
        sleep_ms(period_ms);
        double values[4];
        double time = 0;
        uint64_t samples = 0;
        if (tv_read_sample(board, values, count, &time, &samples) < 0) {
            fail("tv_read_sample");
            goto done;
        }
        /* Prints a row only when the sample counter has moved, so a poll that brings no new frame
           prints nothing. */
        if (samples != last) {
            printf("%10.4f %10.4f %10.4f %10.4f %10.4f %8llu\n", time, values[0], values[1], values[2], values[3],
                   (unsigned long long)samples);
            last = samples;
        }
    }
    if (tv_stop(board) != TV_OK) {
        fail("tv_stop");
        goto done;
    }
    double readback = 0;
    if (tv_read_signal_sync(board, "vout", 1.0, &readback) != TV_OK) {
        fail("tv_read_signal_sync");
        goto done;
    }
    printf("vout after stop: %.4f V\n", readback);
    rc = 0;
/* Reached by every path after a successful tv_open, so the board is always closed. */
done:
    tv_close(board);
    return rc;
}
