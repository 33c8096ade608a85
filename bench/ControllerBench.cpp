// Figures of a device controller on a virtual board: CPU of an idle session,
// round trips of synchronous requests, and the sample rate of a full read
// list streamed at the board's fastest step.
//
//   build/bench/controller_bench
//
// CPU figures are of the whole process, the virtual board included (it runs
// inside the driver calls of the controller's threads).

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchInterface.h"
#include "controller/HILDeviceController.h"
#include "device/BridgeDrivers.h"
#include "device/FT601Device.h"
#include "device/Gen1Bootloader.h"
#include "filesystem/FileSystemInterface.h"
#include "tests/support/TempDirectory.h"
#include "torvexsim/tvsim.h"

namespace {

using namespace torvex;
using Clock = std::chrono::steady_clock;
using State = HILDeviceController::SessionState;

constexpr const char* kSerial = "TVBENCH1";
constexpr int kListSignals = 14;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double boardStat(const char* name) {
    double value = 0;
    tvsim_get_stat(kSerial, name, &value);
    return value;
}

// Percent of one core the process used while `body` ran.
template <class Body>
double cpuPercent(Body body) {
    const double cpu = cpuSeconds();
    const auto wall = Clock::now();
    body();
    return 100.0 * (cpuSeconds() - cpu) / std::chrono::duration<double>(Clock::now() - wall).count();
}

void waitSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

struct Percentiles {
    double median;
    double p99;
};

Percentiles percentiles(std::vector<double> microseconds) {
    std::sort(microseconds.begin(), microseconds.end());
    return {microseconds[microseconds.size() / 2], microseconds[microseconds.size() * 99 / 100]};
}

// `pause` between calls lets the controller's threads fall asleep first.
template <class Body>
Percentiles roundTrips(int count, std::chrono::microseconds pause, Body body) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        const auto begin = Clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    return percentiles(times);
}

// Counts samples, and the frames missing between them: the board time of
// consecutive samples is one frame period apart unless frames were lost.
class SampleCounter : public MultiSignalReadListener {
public:
    explicit SampleCounter(uint64_t ticksPerFrame) : ticksPerFrame_(ticksPerFrame) {}
    void multiSignalRead(const TimedMultiSignalSample& sample) override {
        const uint64_t ticks = uint64_t(sample.time * 1e8 + 0.5);
        if (count_ > 0 && ticks - lastTicks_ != ticksPerFrame_) {
            missing_.fetch_add((ticks - lastTicks_) / ticksPerFrame_ - 1, std::memory_order_relaxed);
        }
        lastTicks_ = ticks;
        count_.fetch_add(1, std::memory_order_relaxed);
    }
    uint64_t count() const { return count_.load(std::memory_order_relaxed); }
    uint64_t missing() const { return missing_.load(std::memory_order_relaxed); }

private:
    uint64_t ticksPerFrame_;
    uint64_t lastTicks_ = 0;
    std::atomic<uint64_t> count_{0};
    std::atomic<uint64_t> missing_{0};
};

std::string writeDesign(const torvex::test::TempDirectory& dir) {
    std::string design = "TVXSIM1\n";
    for (int i = 0; i < kListSignals; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "sine 0x%04X %d 0.001\n", 0x0100 + i, 1000 * (i + 1));
        design += line;
    }
    return dir.write("Torvex.bin", design);
}

}  // namespace

int main() {
    tvsim_reset();
    tvsim_attach(kSerial);
    const torvex::test::TempDirectory dir;
    const std::string image = writeDesign(dir);
    std::mutex driverMutex;
    FileSystemInterface fileSystem;
    auto device = std::make_unique<FT601Device>(BridgeDrivers::virtualBridge(), kSerial, driverMutex);
    auto bootloader = std::make_unique<Gen1Bootloader>(&fileSystem, device.get());
    HILDeviceController controller(std::move(device), std::move(bootloader), kSerial);

    const double idleUnbooted = cpuPercent([] { waitSeconds(2); });
    std::printf("open session, no design:          CPU %5.2f %% of one core (2 s)\n", idleUnbooted);

    const auto bootBegin = Clock::now();
    controller.loadProgram(image, bench::boardInterface(kListSignals, "Voltage"));
    while (controller.getState().state != State::Stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("boot of a %zu-byte design:       %.0f ms\n", size_t(std::filesystem::file_size(image)),
                std::chrono::duration<double, std::milli>(Clock::now() - bootBegin).count());

    const double idleStopped = cpuPercent([] { waitSeconds(2); });
    std::printf("booted, stopped, idle:            CPU %5.2f %% of one core (2 s)\n", idleStopped);
    controller.start();
    const double idleRunning = cpuPercent([] { waitSeconds(5); });
    // The virtual board simulates its design inside the driver calls of the
    // read thread; its own share is what simulating the same 5 s costs on a
    // clock moved by hand.
    tvsim_set_manual_clock(kSerial, 1);
    const double boardCpu = cpuSeconds();
    tvsim_advance_clock(kSerial, 5.0);
    const double boardShare = 100.0 * (cpuSeconds() - boardCpu) / 5.0;
    tvsim_set_manual_clock(kSerial, 0);
    std::printf("booted, running, idle:            CPU %5.2f %% of one core (5 s; aim < 5 %%)\n", idleRunning);
    std::printf("  of which the virtual board simulating its %d-line design: %.2f %%, the host: %.2f %%\n",
                kListSignals, boardShare, idleRunning - boardShare);

    double value = 0;
    for (auto pause : {std::chrono::microseconds(0), std::chrono::microseconds(2000)}) {
        const char* when = pause.count() ? "after 2 ms idle" : "back to back   ";
        const Percentiles sync = roundTrips(1000, pause, [&] { controller.runSyncRequest([] {}, "bench"); });
        std::printf("runSyncRequest round trip, %s:        median %4.0f us, p99 %5.0f us (aim median < 200 us)\n",
                    when, sync.median, sync.p99);
        const Percentiles read = roundTrips(1000, pause, [&] { controller.readSignalSync("s0", 1.0, value); });
        std::printf("readSignalSync (board) round trip, %s: median %4.0f us, p99 %5.0f us\n", when, read.median,
                    read.p99);
    }

    // A 15-register list (14 signals and the board time) every 1 us step.
    controller.stop();
    tvsim_set_step(kSerial, 1e-6);
    SampleCounter counter(100);
    controller.addMultiSignalListener(&counter);
    HILDeviceController::ReadListConfiguration list;
    for (int i = 0; i < kListSignals; ++i) list.names.push_back("s" + std::to_string(i));
    list.samplingIndex = 0;
    list.timed = true;
    controller.setReadList(list);

    const double skippedBefore = boardStat("skipped_steps");
    const double stepsBefore = boardStat("steps");
    const double streamSeconds = 5.0;
    const auto streamBegin = Clock::now();
    // Paused at the end, so the frames on their way are still accepted.
    const double streamingCpu = cpuPercent([&] {
        controller.start();
        waitSeconds(streamSeconds);
        controller.pause();
    });
    const double streamWall = std::chrono::duration<double>(Clock::now() - streamBegin).count();
    uint64_t delivered = counter.count();
    for (int quiet = 0; quiet < 20;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const uint64_t now = counter.count();
        quiet = now == delivered ? quiet + 1 : 0;
        delivered = now;
    }
    controller.stop();
    const double sent = boardStat("frames_sent");
    const double dropped = boardStat("frames_dropped");
    std::printf("15-register list at 1 us steps:   %.0f samples/s delivered over %.1f s (CPU %.0f %% of one core)\n",
                double(delivered) / streamWall, streamWall, streamingCpu);
    std::printf("  board: %.0f frames made, %.0f dropped for want of room, %.0f steps made, %.0f skipped "
                "(the board fell behind the clock)\n",
                sent + dropped, dropped, boardStat("steps") - stepsBefore,
                boardStat("skipped_steps") - skippedBefore);
    std::printf("  host: %llu samples delivered, %.0f sent frames not delivered, %llu frames missing by board time\n",
                static_cast<unsigned long long>(delivered), sent - double(delivered),
                static_cast<unsigned long long>(counter.missing()));

    std::filesystem::remove_all(std::filesystem::path(image).parent_path());
    return 0;
}
