// Figures of captures through the C interface on a virtual board stepping every
// microsecond with a read list of 14 signals at sampling index 0 (a frame every
// step): frames lost, host CPU and resident memory, against a baseline run
// that streams the same list without a capture; then the trigger latency.
//
//   build/bench/capture_bench [SECONDS_PER_RUN] [LOG_DIRECTORY] [PROJECT_DIR]
//
// The .tslog run writes 128 bytes a frame (over 120 MB/s at full rate): on a
// slow disk it measures the disk; /dev/shm measures the capture.
//
// Written against the public headers only (and a test helper reading /proc).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProcessResources.h"
#include "bench/ApiFailure.h"
#include "tests/support/WaitFor.h"
#include "torvexpy.h"
#include "torvexpy_capture.h"
#include "torvexsim/tvsim.h"

namespace {

using torvex::bench::die;
using namespace torvex::test;
using Clock = std::chrono::steady_clock;

constexpr const char* kSerial = "TVBENCH3";
constexpr double kStep = 1e-6;
constexpr int kSignals = 14;
constexpr size_t kBlock = 8192;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double stat(const char* name) {
    double value = 0;
    tvsim_get_stat(kSerial, name, &value);
    return value;
}

// 14 names: the demo's signals, repeated.
std::string readList() {
    const char* names[] = {"vsource", "vout", "iout", "setpoint", "duty"};
    std::string packed;
    for (int i = 0; i < kSignals; ++i) packed += std::string(names[i % 5]) + '\0';
    return packed;
}

struct Run {
    double seconds = 0;
    double cpu = 0;  // cores
    long rssKiB = 0;
    double boardQueueKiB = 0;  // the virtual board's own output queue, in this process too
    double sent = 0;           // frames the board sent
    double boardDropped = 0;
    double skippedSteps = 0;
    tvx_stats stats{};
    uint64_t read = 0;
};

void* openBoard(const char* project) {
    tvsim_reset();
    if (tvsim_attach(kSerial) != TVSIM_OK || tvsim_set_step(kSerial, kStep) != TVSIM_OK) die("tvsim_attach");
    void* board = tv_open(kSerial);
    if (!board || tv_load_project(board, project) != 0) die("open and load");
    if (!waitFor([&] {
            int state = 0;
            tv_get_state(board, &state, nullptr, nullptr);
            return state == 2;
        }))
        die("boot");
    if (tv_start(board) != 0) die("tv_start");
    return board;
}

// One run: the list streams for `seconds`; `ring` 0 means no capture.
Run measureHere(const char* project, double seconds, int ring, const char* path) {
    void* board = openBoard(project);
    const std::string names = readList();
    void* capture = nullptr;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> read{0};
    std::thread reader;
    const double sent0 = stat("frames_sent"), dropped0 = stat("frames_dropped"), skipped0 = stat("skipped_steps");
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    if (ring == 0) {
        if (tv_set_read_list(board, names.data(), kSignals, 0) != 0) die("tv_set_read_list");
    } else {
        const tvx_capture_options options{ring, 0, nullptr, path};
        capture = tvx_capture_open(board, names.data(), kSignals, 0, &options);
        if (!capture) die("tvx_capture_open");
        if (!path) {
            reader = std::thread([&] {
                std::vector<double> times(kBlock), values(kBlock * kSignals);
                std::vector<uint64_t> counts(kBlock);
                while (!done) {
                    const int n = tvx_capture_read(capture, times.data(), counts.data(), values.data(), kBlock, 0.1,
                                                   nullptr, nullptr, nullptr);
                    if (n > 0) read += static_cast<uint64_t>(n);
                }
            });
        }
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    Run run;
    run.rssKiB = statusKiB("VmRSS:");
    run.boardQueueKiB = stat("queued_bytes") / 1024;
    // The board's clock stands still; every frame it sent is let through to
    // the capture before the count is taken.
    tvsim_set_manual_clock(kSerial, 1);
    const double sent = stat("frames_sent") - sent0;
    if (capture) {
        waitFor([&] {
            tvx_capture_stats(capture, &run.stats);
            return double(run.stats.frames + run.stats.overflowed + run.stats.missed) >= sent;
        });
        tvx_capture_stop(capture);
        done = true;
        if (reader.joinable()) reader.join();
        tvx_capture_stats(capture, &run.stats);
        tvx_capture_close(capture);
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    run.cpu = (cpuSeconds() - cpu0) / run.seconds;
    run.sent = sent;
    run.boardDropped = stat("frames_dropped") - dropped0;
    run.skippedSteps = stat("skipped_steps") - skipped0;
    run.read = read;
    tv_close(board);
    return run;
}

// Each run in a child process of its own, so that memory one run leaves with
// the allocator does not count for the next.
Run measure(const char* project, double seconds, int ring, const char* path) {
    int fds[2];
    if (pipe(fds) != 0) die("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        const Run run = measureHere(project, seconds, ring, path);
        _exit(write(fds[1], &run, sizeof run) == sizeof run ? 0 : 1);
    }
    Run run;
    const bool got = read(fds[0], &run, sizeof run) == sizeof run;
    close(fds[0]);
    close(fds[1]);
    waitpid(pid, nullptr, 0);
    if (!got) die("the measuring child");
    return run;
}

void print(const char* what, const Run& r, const Run& base, int ring) {
    const uint64_t taken = r.stats.written ? r.stats.written : r.read;
    const double lost = r.sent - double(taken);
    std::printf("%-22s %6.1f s  board sent %9.0f frames (%7.0f/s, %.0f steps skipped, %.0f dropped by the board)\n",
                what, r.seconds, r.sent, r.sent / r.seconds, r.skippedSteps, r.boardDropped);
    if (ring) {
        std::printf("%-22s          taken %llu, lost %.0f: %llu ring overflow, %llu never arrived (%llu gaps)\n", "",
                    static_cast<unsigned long long>(taken), lost, static_cast<unsigned long long>(r.stats.overflowed),
                    static_cast<unsigned long long>(r.stats.missed), static_cast<unsigned long long>(r.stats.gaps));
    }
    const double ringMiB = ring * (16.0 + 8.0 * kSignals) / (1 << 20);
    std::printf(
        "%-22s          host CPU %.2f cores (baseline %.2f, ratio %.2f), resident %ld KiB, %+ld KiB over "
        "the baseline (ring %.1f MiB; the board's queue %.0f KiB, baseline %.0f KiB)\n",
        "", r.cpu, base.cpu, r.cpu / base.cpu, r.rssKiB, r.rssKiB - base.rssKiB, ringMiB, r.boardQueueKiB,
        base.boardQueueKiB);
}

// Re-arming rising trigger on the source: for each trigger, how many frames
// the board had made past the trigger frame when the reader got it.
void triggerLatency(const char* project) {
    void* board = openBoard(project);
    const tvx_trigger trigger{TVX_TRIGGER_RISING, "vsource", 0.0, 0, 0.5, 0, 1, 1};
    const tvx_capture_options options{1 << 16, 0, &trigger, nullptr};
    void* capture = tvx_capture_open(board, "vsource", 1, 0, &options);
    if (!capture) die("tvx_capture_open");
    std::vector<double> latencies;
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < end) {
        double time = 0, value = 0;
        if (tvx_capture_read(capture, &time, nullptr, &value, 1, 0.1, nullptr, nullptr, nullptr) != 1) continue;
        uint32_t ticks = 0;
        tvsim_get_register(kSerial, 0x0004, &ticks);  // TIME_LO, the board's clock now
        latencies.push_back((ticks * 1e-8 - time) / kStep);
    }
    tvx_capture_close(capture);
    tv_close(board);
    if (latencies.empty()) die("trigger");
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "trigger to its frame in the reader's hands: median %.0f frames, max %.0f (%zu triggers; "
        "the trigger frame itself is the first frame in the ring, 0 frames after the trigger)\n",
        latencies[latencies.size() / 2], latencies.back(), latencies.size());
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::filesystem::path directory = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
    const char* project = argc > 3 ? argv[3] : TORVEX_DEMO_PROJECT;
    const std::filesystem::path file = directory / "torvex-capture-bench.tslog";
    constexpr int kRing = 1 << 20;

    std::printf("virtual board, %g us steps, %d signals, sampling index 0, %g s per run\n", kStep * 1e6, kSignals,
                seconds);
    const Run base = measure(project, seconds, 0, nullptr);
    print("no capture (baseline)", base, base, 0);
    print("ring, C reader", measure(project, seconds, kRing, nullptr), base, kRing);
    const Run logged = measure(project, seconds, kRing, file.c_str());
    print(".tslog file", logged, base, kRing);
    std::printf("%-22s          file %.1f MiB\n", "", std::filesystem::file_size(file) / 1048576.0);
    std::filesystem::remove(file);
    for (int ring : {1 << 14, 1 << 18, 1 << 21}) {
        const Run r = measure(project, std::min(seconds, 5.0), ring, nullptr);
        std::printf(
            "ring %8d frames (%6.1f MiB): resident %+ld KiB over the baseline (board queue %.0f KiB), "
            "%llu overflowed\n",
            ring, ring * (16.0 + 8.0 * kSignals) / 1048576.0, r.rssKiB - base.rssKiB, r.boardQueueKiB,
            static_cast<unsigned long long>(r.stats.overflowed));
    }
    triggerLatency(project);
    tvsim_reset();
    return 0;
}
