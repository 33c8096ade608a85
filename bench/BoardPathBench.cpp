// Wake-ups and CPU of the board path on a virtual board: a booted, stopped,
// idle session, and streams of 1,000 and 12,500 samples per second.
//
//   build/bench/board_path_bench [BASELINE_LIBRARY_PATH [PROJECT_DIR]]
//
// Each set of figures is taken in a fresh process of this program. Given a
// baseline library path (the directories of another build's libtorvexpy.so
// and libtorvexsim.so, joined with ':'), the same figures are taken with
// those libraries loaded instead, in the same run, and printed side by side
// with the ratio this build / baseline.
//
// Wake-ups are the context switches of the whole process (every thread, the
// virtual board included: it works inside the driver calls of the read
// thread); CPU is user + system time of the process per second of wall time.
// Both are what a loaded machine distorts least; the load average is printed
// with the figures.
//
// Written against the public headers only.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "bench/ApiFailure.h"
#include "tests/support/WaitFor.h"
#include "torvexpy.h"
#include "torvexsim/tvsim.h"

namespace {

using torvex::bench::die;
using Clock = std::chrono::steady_clock;
using Figures = std::map<std::string, double>;

constexpr const char* kSerial = "TVBENCH4";
constexpr double kSeconds = 5.0;

struct Usage {
    double cpu = 0;        // seconds
    double switches = 0;   // voluntary and involuntary context switches
    Clock::time_point wall = Clock::now();

    static Usage now() {
        rusage r{};
        getrusage(RUSAGE_SELF, &r);
        Usage u;
        u.cpu = double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + 1e-6 * double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
        u.switches = double(r.ru_nvcsw + r.ru_nivcsw);
        return u;
    }
};

struct Rates {
    double cpuPercent;     // of one core
    double wakeupsPerSecond;
};

// The process's CPU and wake-ups per second over `seconds` of the bench
// thread sleeping (its own one wake-up is not counted).
Rates measure(double seconds) {
    const Usage begin = Usage::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const Usage end = Usage::now();
    const double wall = std::chrono::duration<double>(end.wall - begin.wall).count();
    return {100.0 * (end.cpu - begin.cpu) / wall, (end.switches - begin.switches - 1) / wall};
}

uint64_t sampleCount(void* board) {
    double values[2];
    uint64_t count = 0;
    tv_read_sample(board, values, 2, nullptr, &count);
    return count;
}

// Streams two signals for kSeconds at one sample every 2^index steps of `step` seconds.
void stream(void* board, double step, unsigned index, const char* label, Figures& figures) {
    static const char names[] = "vsource\0vout";
    if (tvsim_set_step(kSerial, step) != TVSIM_OK) die("tvsim_set_step");
    if (tv_set_read_list(board, names, 2, index) != TV_OK) die("tv_set_read_list");
    if (tv_start(board) != TV_OK) die("tv_start");
    if (!torvex::test::waitFor([&] { return sampleCount(board) > 0; })) die("the first sample");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uint64_t before = sampleCount(board);
    const Usage begin = Usage::now();
    const Rates rates = measure(kSeconds);
    const double wall = std::chrono::duration<double>(Clock::now() - begin.wall).count();
    const double samples = double(sampleCount(board) - before) / wall;
    if (tv_stop(board) != TV_OK) die("tv_stop");
    const std::string key = std::string("stream_") + label;
    figures[key + "_samples_per_s"] = samples;
    figures[key + "_cpu_percent"] = rates.cpuPercent;
    figures[key + "_wakeups_per_s"] = rates.wakeupsPerSecond;
    figures[key + "_cpu_us_per_sample"] = samples > 0 ? 1e4 * rates.cpuPercent / samples : 0;
}

Figures takeFigures(const char* project) {
    if (tvsim_attach(kSerial) != TVSIM_OK) die("tvsim_attach");
    void* board = tv_open(kSerial);
    if (!board) die("tv_open");
    if (tv_load_project(board, project) != TV_OK) die("tv_load_project");
    const bool booted = torvex::test::waitFor([&] {
        int state = 0;
        tv_get_state(board, &state, nullptr, nullptr);
        return state == TV_STATE_STOPPED;
    });
    if (!booted) die("the boot");

    Figures figures;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Rates idle = measure(kSeconds);
    figures["idle_stopped_wakeups_per_s"] = idle.wakeupsPerSecond;
    figures["idle_stopped_cpu_percent"] = idle.cpuPercent;

    stream(board, 1e-3, 0, "1k", figures);      // 1,000 samples/s
    stream(board, 10e-6, 3, "12k5", figures);   // 12,500 samples/s
    tv_close(board);
    tvsim_reset();
    return figures;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Runs this program in figures mode, with `libraryPath` ahead of the linked
// libraries when it is not empty, and reads the figures it prints.
Figures childFigures(const std::string& self, const std::string& libraryPath, const std::string& project) {
    std::string command;
    if (!libraryPath.empty()) command = "LD_LIBRARY_PATH='" + libraryPath + "' ";
    command += "'" + self + "' --figures '" + project + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) die("popen");
    Figures figures;
    char key[128];
    double value = 0;
    while (std::fscanf(pipe, "%127s %lf", key, &value) == 2) figures[key] = value;
    if (pclose(pipe) != 0 || figures.empty()) {
        std::fprintf(stderr, "the figures run %s failed\n", command.c_str());
        std::exit(1);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--figures") == 0) {
        for (const auto& [key, value] : takeFigures(argv[2])) std::printf("%s %.6g\n", key.c_str(), value);
        return 0;
    }
    const std::string baseline = argc > 1 ? argv[1] : "";
    const std::string project = argc > 2 ? argv[2] : TORVEX_PROGRAM_PROJECT;
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";

    std::printf("load average before: %s\n", loadAverage().c_str());
    const Figures base = baseline.empty() ? Figures{} : childFigures(self, baseline, project);
    const Figures ours = childFigures(self, "", project);
    std::printf("load average after:  %s\n\n", loadAverage().c_str());

    std::printf("%-34s %12s %12s %8s\n", "figure", "baseline", "this build", "ratio");
    for (const auto& [key, value] : ours) {
        auto b = base.find(key);
        if (b == base.end()) {
            std::printf("%-34s %12s %12.2f\n", key.c_str(), "-", value);
        } else {
            std::printf("%-34s %12.2f %12.2f %8.3f\n", key.c_str(), b->second, value,
                        b->second != 0 ? value / b->second : 0.0);
        }
    }
    std::printf("\naims: idle_stopped_wakeups_per_s <= 20, stream_1k_cpu_percent <= 2\n");
    return 0;
}
