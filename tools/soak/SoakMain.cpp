// torvex-soak: a long run of the board path against a damaged link.
//
// Streams the program project's design from a virtual board whose link corrupts, drops and
// inserts bytes and whose bridge cuts writes short and times writes and reads
// out, while other threads write signals, read synchronously, change the read
// list, pause, resume, stop and start. It checks that nothing hangs, that
// samples keep arriving with board times that never go back (between list
// changes and stops), that resident memory and the thread count stay flat
// after warm-up, that the damage costs frames but not the stream, and that
// short and timed-out writes lose no register write. It prints its figures
// and exits 1 when a check fails (2 when the watchdog fires).
//
//   torvex-soak [--seconds N] [--project DIR] [--fault-rate P] [--seed S]
//               [--faults corrupt,drop,garbage,short_write,timeout]
//               [--short-write-every N] [--timeout-every N]

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "torvexpy.h"
#include "torvexsim/tvsim.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kSerial = "TVSOAK";

// The project installed beside this program (PREFIX/share/torvexpy/...), or
// else the source tree's, for a program run from its build tree.
std::string defaultProject() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path installed = self.parent_path() / TORVEX_SOAK_PROJECT_FROM_BINDIR;
        if (std::filesystem::is_directory(installed, error)) return installed.lexically_normal().string();
    }
    return TORVEX_PROGRAM_PROJECT;
}

struct Options {
    double seconds = 30;
    std::string project = defaultProject();
    double faultRate = 2e-5;
    // Every Nth bridge write is cut to half; every Nth write and every Nth
    // read result times out. Often enough to hit every few milliseconds,
    // rarely enough that the stream and the writes keep flowing.
    unsigned shortWriteEvery = 16;
    unsigned timeoutEvery = 25;
    unsigned seed = 1;
    // Which of the link's fault knobs are switched on.
    std::string faults = "corrupt,drop,garbage,short_write,timeout";
};

// The knobs that damage the bytes the board sends, each at the fault rate.
constexpr const char* kByteKnobs[] = {"corrupt", "drop", "garbage"};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (arg == "--seconds") {
            options.seconds = std::atof(value);
        } else if (arg == "--project") {
            options.project = value;
        } else if (arg == "--fault-rate") {
            options.faultRate = std::atof(value);
        } else if (arg == "--faults") {
            options.faults = value;
        } else if (arg == "--short-write-every") {
            options.shortWriteEvery = static_cast<unsigned>(std::atoi(value));
        } else if (arg == "--timeout-every") {
            options.timeoutEvery = static_cast<unsigned>(std::atoi(value));
        } else if (arg == "--seed") {
            options.seed = static_cast<unsigned>(std::atoi(value));
        } else {
            return false;
        }
    }
    // Every write timing out would stop the link altogether.
    return options.seconds > 0 && options.faultRate >= 0 && options.faultRate <= 1 && options.timeoutEvery != 1;
}

bool enabled(const Options& options, const char* knob) { return options.faults.find(knob) != std::string::npos; }

std::string lastError() {
    char text[512] = "";
    tv_last_error(text, sizeof text);
    return text;
}

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

size_t threadCount() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

double simStat(const char* name) {
    double value = 0;
    tvsim_get_stat(kSerial, name, &value);
    return value;
}

// Failures found by any thread; printed at the end.
class Failures {
public:
    void add(const std::string& text) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (texts_.size() < 20) texts_.push_back(text);
        ++count_;
    }
    size_t count() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return count_;
    }
    void print() const {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const std::string& text : texts_) std::fprintf(stderr, "FAIL: %s\n", text.c_str());
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    size_t count_ = 0;
};

// Each worker beats once per loop; the watchdog ends the process when one has
// been silent far longer than any call may take (a sync read waits 2 s at most).
struct Heartbeat {
    const char* name;
    std::atomic<int64_t> lastMs{0};
    std::atomic<uint64_t> loops{0};
    void beat() {
        lastMs.store(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count(),
                     std::memory_order_relaxed);
        loops.fetch_add(1, std::memory_order_relaxed);
    }
};

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

class Soak {
public:
    explicit Soak(const Options& options) : options_(options) {}

    int run();

private:
    void writer();
    void syncReader();
    void sampler();
    void controller();
    bool lastWriteArrives();
    void expect(bool ok, const std::string& what) {
        if (!ok) failures_.add(what);
    }
    // Calls that may fail because of the damaged link (-1) but never with
    // another code.
    void expectLinkResult(int result, const char* call) {
        if (result != 0 && result != -1) failures_.add(std::string(call) + " returned " + std::to_string(result));
    }

    const Options& options_;
    void* device_ = nullptr;
    int knobs_ = 0;
    std::atomic<bool> stop_{false};
    // Odd while the controller changes the read list or restarts the run: a
    // sample read across a change is not compared with the one before.
    std::atomic<uint64_t> epoch_{0};
    std::atomic<uint64_t> samples_{0};
    std::atomic<uint64_t> backwards_{0};
    std::atomic<int64_t> lastNewSampleMs_{0};
    std::atomic<uint64_t> syncOk_{0};
    std::atomic<uint64_t> syncFailed_{0};
    std::atomic<uint64_t> writes_{0};
    std::atomic<uint64_t> listChanges_{0};
    std::atomic<uint64_t> pauses_{0};
    std::atomic<uint64_t> restarts_{0};
    Heartbeat beats_[4] = {{"writer"}, {"sync reader"}, {"sampler"}, {"controller"}};
    Failures failures_;
};

void Soak::writer() {
    std::mt19937 random(options_.seed);
    std::uniform_real_distribution<double> volts(-5.0, 5.0);
    while (!stop_.load()) {
        beats_[0].beat();
        expect(tv_write_signal(device_, "setpoint", volts(random)) == TV_OK, "tv_write_signal: " + lastError());
        expect(tv_write_raw_signal(device_, "duty", random() & 0xFFFF) == TV_OK, "tv_write_raw_signal: " + lastError());
        int completed = -1;
        expect(tv_write_completed(device_, &completed) == TV_OK && (completed == 0 || completed == 1),
               "tv_write_completed");
        writes_ += 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Soak::syncReader() {
    const char* names[] = {"vout", "vsource", "setpoint"};
    size_t next = 0;
    while (!stop_.load()) {
        beats_[1].beat();
        double value = NAN;
        const int result = tv_read_signal_sync(device_, names[next++ % 3], 2.0, &value);
        expectLinkResult(result, "tv_read_signal_sync");
        if (result == 0) {
            ++syncOk_;
            expect(std::isfinite(value), "tv_read_signal_sync gave a value that is not finite");
        } else {
            ++syncFailed_;  // a damaged request or answer: the read expires
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Soak::sampler() {
    uint64_t seenEpoch = ~uint64_t{0};
    double lastTime = 0;
    uint64_t lastCount = 0;
    double values[14];
    while (!stop_.load()) {
        beats_[2].beat();
        const uint64_t before = epoch_.load();
        double time = 0;
        uint64_t count = 0;
        const int length = tv_read_sample(device_, values, 14, &time, &count);
        const uint64_t after = epoch_.load();
        expect(length >= 0 && length <= 14, "tv_read_sample returned " + std::to_string(length));
        if (before == after && before % 2 == 0) {
            if (before != seenEpoch) {
                // A new list restarts the count; a restart of the run carries it on.
                samples_ += count >= lastCount ? count - lastCount : count;
                seenEpoch = before;
                lastTime = time;
                lastCount = count;
            } else {
                if (time < lastTime || count < lastCount) {
                    ++backwards_;
                    failures_.add("sample went back: time " + std::to_string(lastTime) + " -> " +
                                  std::to_string(time) + ", count " + std::to_string(lastCount) + " -> " +
                                  std::to_string(count));
                }
                if (count > lastCount) {
                    samples_ += count - lastCount;
                    lastNewSampleMs_.store(nowMs());
                }
                lastTime = time;
                lastCount = count;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Soak::controller() {
    const std::string lists[] = {std::string("vsource\0vout\0iout\0", 18), std::string("vout\0vsource\0", 13)};
    const int listLengths[] = {3, 2};
    std::mt19937 random(options_.seed + 1);
    uint64_t step = 0;
    while (!stop_.load()) {
        beats_[3].beat();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (stop_.load()) break;
        switch (step++ % 5) {
        case 0:
        case 2: {
            const size_t which = random() % 2;
            ++epoch_;
            expect(tv_set_read_list(device_, lists[which].data(), listLengths[which], 4) == TV_OK,
                   "tv_set_read_list: " + lastError());
            ++epoch_;
            ++listChanges_;
            break;
        }
        case 1:
        case 3:
            // Paused the board time stands still; resumed it goes on.
            expect(tv_pause(device_) == TV_OK, "tv_pause: " + lastError());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            expect(tv_resume(device_) == TV_OK, "tv_resume: " + lastError());
            ++pauses_;
            break;
        default: {
            // A stop resets the board time: a new epoch, which begins once a
            // sample of the new run has replaced the last one of the old run.
            ++epoch_;
            double timeAtStop = 0;
            double value = 0;
            tv_read_sample(device_, &value, 0, &timeAtStop, nullptr);
            expect(tv_stop(device_) == TV_OK, "tv_stop: " + lastError());
            expect(tv_start(device_) == TV_OK, "tv_start: " + lastError());
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            double time = timeAtStop;
            while (time >= timeAtStop && timeAtStop > 0 && Clock::now() < deadline) {
                tv_read_sample(device_, &value, 1, &time, nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            expect(time < timeAtStop || timeAtStop == 0, "no sample of the new run arrived after a restart");
            ++epoch_;
            ++restarts_;
            break;
        }
        }
        int state = -1;
        expect(tv_get_state(device_, &state, nullptr, nullptr) == TV_OK && state == TV_STATE_RUNNING,
               "state after a control step is " + std::to_string(state));
    }
}

// Bytes of a short or timed-out write are sent again: the last value written
// is the board's.
bool Soak::lastWriteArrives() {
    constexpr double kValue = 1.25;
    if (tv_write_signal(device_, "setpoint", kValue) != TV_OK) return false;
    for (int attempt = 0; attempt < 10; ++attempt) {
        double value = NAN;
        if (tv_read_signal_sync(device_, "setpoint", 2.0, &value) == TV_OK) return std::fabs(value - kValue) < 1e-3;
    }
    return false;
}

int Soak::run() {
    tv_set_log_level(5);
    tvsim_reset();
    if (tvsim_attach(kSerial) != TVSIM_OK) {
        std::fprintf(stderr, "cannot attach the virtual board\n");
        return 1;
    }
    device_ = tv_open(kSerial);
    if (!device_) {
        std::fprintf(stderr, "tv_open: %s\n", lastError().c_str());
        return 1;
    }
    if (tv_load_project(device_, options_.project.c_str()) != TV_OK) {
        std::fprintf(stderr, "tv_load_project: %s\n", lastError().c_str());
        return 1;
    }
    const auto bootDeadline = Clock::now() + std::chrono::seconds(60);
    int state = 0;
    while (tv_get_state(device_, &state, nullptr, nullptr) == TV_OK && state != TV_STATE_STOPPED &&
           Clock::now() < bootDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (state != TV_STATE_STOPPED) {
        std::fprintf(stderr, "the design did not boot (state %d)\n", state);
        return 1;
    }
    // The link is damaged from here on, in both directions of the stream.
    tvsim_set_fault(kSerial, "seed", options_.seed);
    for (const char* knob : kByteKnobs) {
        if (enabled(options_, knob)) {
            tvsim_set_fault(kSerial, (std::string(knob) + "_rate").c_str(), options_.faultRate);
            ++knobs_;
        }
    }
    if (enabled(options_, "short_write")) tvsim_set_fault(kSerial, "short_write_every", options_.shortWriteEvery);
    if (enabled(options_, "timeout")) tvsim_set_fault(kSerial, "timeout_every", options_.timeoutEvery);

    const std::string list("vsource\0vout\0iout\0", 18);
    if (tv_set_read_list(device_, list.data(), 3, 4) != TV_OK || tv_start(device_) != TV_OK) {
        std::fprintf(stderr, "cannot start streaming: %s\n", lastError().c_str());
        return 1;
    }
    lastNewSampleMs_.store(nowMs());
    for (Heartbeat& beat : beats_) beat.beat();

    std::vector<std::thread> threads;
    threads.emplace_back(&Soak::writer, this);
    threads.emplace_back(&Soak::syncReader, this);
    threads.emplace_back(&Soak::sampler, this);
    threads.emplace_back(&Soak::controller, this);

    // Watchdog and meter on this thread.
    constexpr int64_t kSilenceLimitMs = 60000;
    const double warmUp = std::min(5.0, options_.seconds / 3);
    const auto start = Clock::now();
    double warmMemory = -1;
    size_t warmThreads = 0;
    double peakMemory = 0;
    std::printf("%8s %12s %10s %8s\n", "seconds", "samples", "RSS MiB", "threads");
    for (int second = 1;; ++second) {
        while (Clock::now() < start + std::chrono::seconds(second)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int64_t now = nowMs();
            for (const Heartbeat& beat : beats_) {
                if (now - beat.lastMs.load() > kSilenceLimitMs) {
                    std::fprintf(stderr, "WATCHDOG: the %s thread has been stuck for %lld ms\n", beat.name,
                                 static_cast<long long>(now - beat.lastMs.load()));
                    std::fflush(stderr);
                    std::_Exit(2);
                }
            }
            if (now - lastNewSampleMs_.load() > kSilenceLimitMs) {
                std::fprintf(stderr, "WATCHDOG: no new sample for %lld ms\n",
                             static_cast<long long>(now - lastNewSampleMs_.load()));
                std::_Exit(2);
            }
        }
        const double memory = residentMiB();
        const size_t threadsNow = threadCount();
        std::printf("%8d %12llu %10.1f %8zu\n", second, static_cast<unsigned long long>(samples_.load()), memory,
                    threadsNow);
        std::fflush(stdout);
        if (warmMemory < 0 && second >= warmUp) {
            warmMemory = memory;
            warmThreads = threadsNow;
        } else if (warmMemory >= 0) {
            peakMemory = std::max(peakMemory, memory);
            expect(threadsNow == warmThreads, "thread count changed from " + std::to_string(warmThreads) + " to " +
                                                  std::to_string(threadsNow));
        }
        if (second >= options_.seconds) break;
    }
    stop_.store(true);
    for (std::thread& thread : threads) thread.join();

    // Read before the write check below: the board streams on meanwhile,
    // and nobody counts those samples.
    const double framesSent = simStat("frames_sent");
    const double framesQueued = simStat("frames_dropped");
    const double bytesWaiting = simStat("queued_bytes");
    std::string injected;
    for (const char* fault : {"corrupted_bytes", "dropped_words", "garbage_words", "short_writes", "timed_out_writes",
                              "timed_out_reads"}) {
        injected += (injected.empty() ? "" : ", ") + std::string(fault) + " " +
                    std::to_string(static_cast<uint64_t>(simStat(fault)));
    }
    expect(lastWriteArrives(), "the last value written did not reach the board");
    expect(tv_close(device_) == TV_OK, "tv_close: " + lastError());
    tvsim_reset();

    const double received = static_cast<double>(samples_.load());
    const double lost = std::max(0.0, framesSent - received);
    // A 3-value frame is 24 bytes; each knob hits a byte with the same probability.
    const double damagedFrames = framesSent * (1 - std::pow(1 - knobs_ * options_.faultRate, 24));
    std::printf("\nsamples received      %.0f of %.0f frames sent (%.2f%%)\n", received, framesSent,
                framesSent > 0 ? 100 * received / framesSent : 0.0);
    std::printf("frames lost           %.0f (expected from faults about %.0f; queue overflow %.0f, %.0f bytes not yet read)\n",
                lost, damagedFrames, framesQueued, bytesWaiting);
    std::printf("faults injected       %s\n", injected.c_str());
    std::printf("sync reads            %llu answered, %llu expired\n", static_cast<unsigned long long>(syncOk_.load()),
                static_cast<unsigned long long>(syncFailed_.load()));
    std::printf("signal writes         %llu\n", static_cast<unsigned long long>(writes_.load()));
    std::printf("list changes %llu, pauses %llu, restarts %llu\n", static_cast<unsigned long long>(listChanges_.load()),
                static_cast<unsigned long long>(pauses_.load()), static_cast<unsigned long long>(restarts_.load()));
    std::printf("RSS after warm-up     %.1f MiB, peak after %.1f MiB; threads %zu\n", warmMemory, peakMemory,
                warmThreads);

    expect(framesSent > 0 && received > 0.5 * framesSent, "fewer than half the frames sent arrived");
    if (options_.faultRate > 0 && damagedFrames > 20) expect(lost > 0, "faults were injected but no frame was lost");
    expect(syncOk_.load() > 0, "no synchronous read was answered");
#ifndef SOAK_UNDER_ASAN
    // The sanitizer's quarantine grows by design; elsewhere resident memory must
    // not creep once the buffers are warm.
    if (warmMemory >= 0) {
        expect(peakMemory <= warmMemory + std::max(8.0, 0.2 * warmMemory),
               "resident memory grew from " + std::to_string(warmMemory) + " MiB to " + std::to_string(peakMemory));
    }
#endif
    failures_.print();
    if (failures_.count() > 0) {
        std::printf("FAILED: %zu failed checks\n", failures_.count());
        return 1;
    }
    std::printf("OK\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: torvex-soak [--seconds N] [--project DIR] [--fault-rate P] [--seed S]\n"
                     "                   [--faults corrupt,drop,garbage,short_write,timeout]\n"
                     "                   [--short-write-every N] [--timeout-every N (not 1)]\n");
        return 1;
    }
    return Soak(options).run();
}
