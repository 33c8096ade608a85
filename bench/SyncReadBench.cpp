// Synchronous register reads on a virtual board: a controller's
// readSignalSync against a bare loop of the same driver calls (write the read
// request, poll the IN pipe until the answer is there) on a second virtual
// board with the same design, in alternating rounds of the same run.
//
//   build/bench/sync_read_bench                  both, figures and ratios
//   build/bench/sync_read_bench controller N     only N controller reads (for strace/perf)
//   build/bench/sync_read_bench bare N           only N bare reads
//
// The machine may be shared: besides wall-clock medians it reports the CPU
// time and the voluntary context switches (sleeps) per read of the whole
// process, which other load distorts far less. For system calls per read:
//   strace -c -f -e trace=futex build/bench/sync_read_bench controller 10000
// against the same with 0 reads.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchInterface.h"
#include "controller/HILDeviceController.h"
#include "device/BridgeDrivers.h"
#include "device/FT601Device.h"
#include "device/Gen1Bootloader.h"
#include "filesystem/FileSystemInterface.h"
#include "protocol/RegisterMessage.h"
#include "tests/support/TempDirectory.h"
#include "torvexsim/tvsim.h"

namespace {

using namespace torvex;
using Clock = std::chrono::steady_clock;

constexpr const char* kControllerBoard = "TVSYNC01";
constexpr const char* kBareBoard = "TVSYNC02";
constexpr uint32_t kAddress = 0x0100;  // s0
constexpr uint32_t kValue = 0x00ABCDE0;
constexpr uint32_t kGlobalControl = 0x0001;
constexpr uint32_t kRun = 1;

struct Usage {
    double cpuSeconds = 0;
    long sleeps = 0;  // voluntary context switches, all threads
};

Usage usage() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return {seconds(r.ru_utime) + seconds(r.ru_stime), r.ru_nvcsw};
}

std::mutex& driverMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<HILDeviceController> openController(const char* serial, FileSystemInterface& fileSystem) {
    auto device = std::make_unique<FT601Device>(BridgeDrivers::virtualBridge(), serial, driverMutex());
    auto bootloader = std::make_unique<Gen1Bootloader>(&fileSystem, device.get());
    return std::make_unique<HILDeviceController>(std::move(device), std::move(bootloader), serial);
}

void boot(HILDeviceController& controller, const std::string& image) {
    controller.loadProgram(image, bench::boardInterface(1, "Integer"));
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (controller.getState().state != HILDeviceController::SessionState::Stopped) {
        if (Clock::now() > limit) throw std::runtime_error("the design did not boot");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The driver calls of one read with nothing in between: write the request,
// poll the oldest overlapped read until it completes, queue it again.
class BareReader {
public:
    explicit BareReader(const char* serial) : driver_(BridgeDrivers::virtualBridge()), buffer_(FT601Device::kReadSize) {
        if (driver_.create(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle_) != FT_OK) {
            throw std::runtime_error("bare reader: cannot open the board");
        }
        driver_.initializeOverlapped(handle_, &overlapped_);
        arm();
        const RegisterMessage message = encodeRegisterMessage({kAddress, 0}, RegisterCommand::Read);
        std::memcpy(request_, message.data(), sizeof request_);
    }
    ~BareReader() { driver_.close(handle_); }

    // The value word of the answer (a single read-back frame: 0x01, value
    // 31..24, address, address, check, value 7..0, 15..8, 23..16).
    uint32_t read() {
        uint32_t written = 0;
        if (driver_.writePipe(handle_, FT_PIPE_OUT, request_, sizeof request_, &written, nullptr) != FT_OK) {
            throw std::runtime_error("bare reader: write failed");
        }
        while (driver_.getOverlappedResult(handle_, &overlapped_, &transferred_, 0) != FT_OK) {
        }
        if (transferred_ < 8) throw std::runtime_error("bare reader: short answer");
        const uint8_t* f = buffer_.data();
        const uint32_t value = uint32_t{f[1]} << 24 | uint32_t{f[7]} << 16 | uint32_t{f[6]} << 8 | f[5];
        arm();
        return value;
    }

private:
    void arm() {
        driver_.readPipeEx(handle_, FT_PIPE_IN, buffer_.data(), FT601Device::kReadSize, &transferred_, &overlapped_);
    }

    const BridgeDriver& driver_;
    FT_HANDLE handle_ = nullptr;
    FT_OVERLAPPED overlapped_{};
    uint32_t transferred_ = 0;
    std::vector<uint8_t> buffer_;
    uint8_t request_[8];
};

struct Sample {
    std::vector<double> micros;
    Usage used;
};

// `count` reads, each after `pause` (time for the threads to fall asleep).
template <class Read>
void measure(Sample& sample, int count, std::chrono::microseconds pause, Read read) {
    for (int i = 0; i < count; ++i) {
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        const Usage before = usage();
        const auto begin = Clock::now();
        read();
        const auto end = Clock::now();
        const Usage after = usage();
        sample.micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
        sample.used.cpuSeconds += after.cpuSeconds - before.cpuSeconds;
        sample.used.sleeps += after.sleeps - before.sleeps;
    }
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void report(const char* what, const Sample& controller, const Sample& bare) {
    const double n = double(controller.micros.size());
    const double mc = percentile(controller.micros, 0.5);
    const double mb = percentile(bare.micros, 0.5);
    std::printf("%s\n", what);
    std::printf("  readSignalSync: median %6.1f us, p90 %7.1f us, CPU %6.1f us/read, %5.2f sleeps/read\n", mc,
                percentile(controller.micros, 0.9), controller.used.cpuSeconds * 1e6 / n, double(controller.used.sleeps) / n);
    std::printf("  bare loop:      median %6.1f us, p90 %7.1f us, CPU %6.1f us/read, %5.2f sleeps/read\n", mb,
                percentile(bare.micros, 0.9), bare.used.cpuSeconds * 1e6 / double(bare.micros.size()),
                double(bare.used.sleeps) / double(bare.micros.size()));
    std::printf("  ratio of medians %.1fx (aim: median <= 20 us on an idle machine)\n", mc / mb);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    const int onlyCount = argc > 2 ? std::atoi(argv[2]) : 0;

    tvsim_reset();
    tvsim_attach(kControllerBoard);
    tvsim_attach(kBareBoard);

    test::TempDirectory dir;
    const std::string image = dir.write("Torvex.bin", "TVXSIM1\n# sync read bench\n");
    FileSystemInterface fileSystem;
    // The bare board is booted by a controller of its own, closed again.
    boot(*openController(kBareBoard, fileSystem), image);
    std::unique_ptr<HILDeviceController> controller = openController(kControllerBoard, fileSystem);
    boot(*controller, image);
    // A good boot clears the registers.
    tvsim_set_register(kControllerBoard, kAddress, kValue);
    tvsim_set_register(kBareBoard, kAddress, kValue);
    BareReader bare(kBareBoard);

    double value = 0;
    auto controllerRead = [&] {
        if (!controller->readSignalSync("s0", 1.0, value) || value != double(kValue)) {
            throw std::runtime_error("readSignalSync: no or wrong answer");
        }
    };
    auto bareRead = [&] {
        if (bare.read() != kValue) throw std::runtime_error("bare loop: wrong answer");
    };

    if (!only.empty()) {
        Sample ignored;
        measure(ignored, onlyCount, std::chrono::microseconds(0), only == "bare" ? std::function<void()>(bareRead)
                                                                                  : std::function<void()>(controllerRead));
        return 0;
    }

    struct Scenario {
        const char* what;
        std::chrono::microseconds pause;
        int rounds;
    };
    const Scenario scenarios[] = {
        {"back to back (threads still awake):", std::chrono::microseconds(0), 10},
        {"each after 2 ms idle (threads asleep):", std::chrono::microseconds(2000), 5},
    };
    auto runScenarios = [&](const char* board) {
        for (const Scenario& s : scenarios) {
            Sample c;
            Sample b;
            // Alternating rounds, so that load from elsewhere hits both alike.
            for (int round = 0; round < s.rounds; ++round) {
                measure(c, 200, s.pause, controllerRead);
                measure(b, 200, s.pause, bareRead);
            }
            report((std::string(board) + ", " + s.what).c_str(), c, b);
        }
    };
    runScenarios("board stopped");
    // Running, the virtual board simulates the steps due inside the driver
    // calls, so the first read after a pause pays for them: both boards run.
    controller->start();
    tvsim_set_register(kBareBoard, kGlobalControl, kRun);
    runScenarios("board running, no stream");
    // A test bench capturing while it reads: the answer comes amid the frames
    // (one every 64 steps of 10 us), and the read and parse threads deliver it.
    controller->setReadList({{"s0"}, 6, true});
    runScenarios("board streaming 1,560 samples/s");
    controller.reset();
    tvsim_reset();
    return 0;
}
