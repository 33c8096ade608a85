// Figures of device sessions through the C interface on a virtual board: what
// opening and closing costs, and whether repeated sessions leave threads,
// file descriptors or memory behind.
//
//   build/bench/session_bench [PROJECT_DIR]
//
// Written against the public headers only (and two test helpers reading /proc).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ProcessResources.h"
#include "tests/support/WaitFor.h"
#include "torvexpy.h"
#include "torvexsim/tvsim.h"

namespace {

using namespace torvex::test;
using Clock = std::chrono::steady_clock;

constexpr const char* kSerial = "TVBENCH2";

struct Snapshot {
    size_t threads = threadCount();
    size_t files = openFileCount();
    long anonKiB = statusKiB("RssAnon:");  // heap, stacks, buffers
    long fileKiB = statusKiB("RssFile:");  // library code and data paged in
};

void print(const char* when, const Snapshot& s, const Snapshot& base) {
    std::printf("%-36s threads %zu (%+ld), fds %zu (%+ld), resident anonymous %ld KiB (%+ld), files %ld KiB (%+ld)\n",
                when, s.threads, long(s.threads) - long(base.threads), s.files, long(s.files) - long(base.files),
                s.anonKiB, s.anonKiB - base.anonKiB, s.fileKiB, s.fileKiB - base.fileKiB);
}

void* open() {
    void* board = tv_open(kSerial);
    if (!board) {
        char message[512];
        tv_last_error(message, sizeof message);
        std::fprintf(stderr, "tv_open failed: %s\n", message);
        std::exit(1);
    }
    return board;
}

// One session that boots the program project, streams a read list and is closed while
// the stream runs.
void streamingSession(const char* project) {
    void* board = open();
    bool ok = tv_load_project(board, project) == TV_OK && waitFor([&] {
        int state = 0;
        tv_get_state(board, &state, nullptr, nullptr);
        return state == TV_STATE_STOPPED;
    });
    static const char names[] = "vsource\0vout";
    ok = ok && tv_set_read_list(board, names, 2, 4) == TV_OK && tv_start(board) == TV_OK;
    double values[2];
    uint64_t count = 0;
    ok = ok && waitFor([&] { return tv_read_sample(board, values, 2, nullptr, &count) == 2 && count >= 20; });
    tv_close(board);
    if (!ok) {
        std::fprintf(stderr, "the streaming session failed\n");
        std::exit(1);
    }
}

double medianMs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const char* project = argc > 1 ? argv[1] : TORVEX_PROGRAM_PROJECT;
    if (tvsim_attach(kSerial) != TVSIM_OK) return 1;

    // Each phase is compared with the one before: the first sessions grow the
    // allocator's per-thread arenas, later ones must add nothing.
    Snapshot last;
    print("before any session:", last, last);
    auto phase = [&](const char* what) {
        const Snapshot now;
        print(what, now, last);
        last = now;
    };

    std::vector<double> openMs;
    std::vector<double> closeMs;
    for (const char* what : {"after 100 open/close:", "after 100 more open/close:"}) {
        for (int i = 0; i < 100; ++i) {
            const auto t0 = Clock::now();
            void* board = open();
            const auto t1 = Clock::now();
            tv_close(board);
            const auto t2 = Clock::now();
            openMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            closeMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        }
        phase(what);
    }
    std::printf("tv_open median %.2f ms, tv_close median %.2f ms\n", medianMs(openMs), medianMs(closeMs));

    const auto s0 = Clock::now();
    for (const char* what : {"after 20 sessions closed streaming:", "after 20 more:"}) {
        for (int i = 0; i < 20; ++i) streamingSession(project);
        phase(what);
    }
    const double perSession = std::chrono::duration<double, std::milli>(Clock::now() - s0).count() / 40;
    std::printf("open, boot, stream 20 samples, close: %.0f ms per session\n", perSession);

    tvsim_reset();
    return 0;
}
