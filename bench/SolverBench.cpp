// Speed of the virtual board's circuit solver: steps per CPU second and the
// ratio to real time (steps/s x step) for the demo buck and for the buck with an RLC
// ladder behind it, from 4 to 128 unknowns, at 1 us and 5 us steps; the demo
// also through the board's driver interface on its manual clock.

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/CircuitDesign.h"
#include "torvexsim/ft_driver.h"
#include "torvexsim/tvsim.h"
#include <cmath>

namespace {

// The demo's power stage (24 V -> 12 V class buck); duty 0.37 puts the
// falling edge inside the step, so every period has a blended step.
std::string buck(double step, double duty) {
    return "TVXSIM2\nstep " + std::to_string(step) +
           "\nnode 1 in\nnode 2 sw\nnode 3 out\n"
           "V Vin 1 0 dc 24 reg 0x0100 Voltage\n"
           "S Q1 1 2 gate gate ron 0.01 roff 1e6 body 0.7 0.01\n"
           "D D1 0 2 vf 0.7 ron 0.01 roff 1e6\n"
           "L L1 2 3 100e-6 reg 0x0101 Inductance\n"
           "C C1 3 0 220e-6 reg 0x0102 Capacitance\n"
           "R Rload 3 0 5 reg 0x0103 Resistance\n"
           "pwm gate duty " + std::to_string(duty) + " period 1e-05 phase 0 reg 0x0105 DutyCycle 0x0106 Time 0x0107 Time\n"
           "probe 0x0110 Voltage v 3 0\nprobe 0x0111 Current i L1\n";
}

// The buck plus R-L sections with a capacitor to ground each: two unknowns
// and three elements per section.
std::string ladder(double step, int unknowns) {
    std::string image = buck(step, 0.37);
    const int sections = (unknowns - 4) / 2;
    std::string nodes, parts;
    int previous = 3;
    for (int s = 0; s < sections; ++s) {
        const int a = 4 + 2 * s, b = a + 1;
        nodes += "node " + std::to_string(a) + " a" + std::to_string(s) + "\nnode " + std::to_string(b) + " b" +
                 std::to_string(s) + "\n";
        parts += "R Rl" + std::to_string(s) + " " + std::to_string(previous) + " " + std::to_string(a) + " 0.5\n";
        parts += "L Ll" + std::to_string(s) + " " + std::to_string(a) + " " + std::to_string(b) + " 10e-6\n";
        parts += "C Cl" + std::to_string(s) + " " + std::to_string(b) + " 0 10e-6\n";
        previous = b;
    }
    const size_t afterNodes = image.find("V Vin");
    image.insert(afterNodes, nodes);
    return image + parts;
}

std::span<const uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// CPU time of this thread: the machine may be shared, and what the solver
// needs is its own time on a core.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Steps per CPU second of the bare solver, over at least 0.3 s.
double solverSpeed(const std::string& image, double step, int* unknowns) {
    torvex::sim::CircuitDesign design(bytes(image));
    *unknowns = design.solver().unknowns();
    const int64_t ticks = std::llround(step * 1e8);
    for (int i = 0; i < 20000; ++i) design.step(ticks);  // warm: every topology cached
    uint64_t steps = 0;
    const double start = cpuSeconds();
    double seconds = 0;
    while (seconds < 0.3) {
        for (int i = 0; i < 1000; ++i) design.step(ticks);
        steps += 1000;
        seconds = cpuSeconds() - start;
    }
    if (std::getenv("SOLVER_BENCH_COUNTS"))
        std::printf("misses %llu overruns %llu\n", (unsigned long long)design.solverCounters().topologyCacheMisses,
                    (unsigned long long)design.solverCounters().diodeIterationLimit);
    return static_cast<double>(steps) / seconds;
}

// Boots the image over the driver calls, as the host does.
bool bootOverDriver(const char* serial, const std::string& image) {
    FT_HANDLE handle = nullptr;
    if (FT_Create(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &handle) != FT_OK) return false;
    FT_EnableGPIO(handle, 1, 1);
    FT_WriteGPIO(handle, 1, 0);
    FT_WriteGPIO(handle, 1, 1);
    std::vector<uint8_t> wire;
    for (char c : image) wire.insert(wire.end(), 4, static_cast<uint8_t>(c));
    uint32_t written = 0;
    FT_WritePipe(handle, FT_PIPE_OUT, wire.data(), static_cast<uint32_t>(wire.size()), &written, nullptr);
    FT_WriteGPIO(handle, 1, 0);
    double boots = 0;
    tvsim_get_stat(serial, "boot_count", &boots);
    return boots == 1;
}

// The same through the board: boot over the driver path, run on the manual
// clock with two probes streamed every 10 steps.
double boardSpeed(const std::string& image) {
    const char* serial = "SOLVERBENCH";
    tvsim_reset();
    tvsim_attach(serial);
    tvsim_set_manual_clock(serial, 1);
    if (!bootOverDriver(serial, image)) return 0;
    tvsim_set_register(serial, 0x0010, 0x0110);
    tvsim_set_register(serial, 0x0011, 0x0111);
    tvsim_set_register(serial, 0x0003, 0x01000000u | (9u << 8) | 2u);
    tvsim_set_register(serial, 0x0001, 1);
    const double start = cpuSeconds();
    double seconds = 0;
    while (seconds < 0.3) {
        tvsim_advance_clock(serial, 1e-3);
        seconds = cpuSeconds() - start;
    }
    double steps = 0;
    tvsim_get_stat(serial, "steps", &steps);
    tvsim_reset();
    return steps / seconds;
}

}  // namespace

int main() {
    std::printf("| circuit | unknowns | step | steps/s | x real time |\n|---|---|---|---|---|\n");
    for (double duty : {0.5, 0.37}) {
        int unknowns = 0;
        const double speed = solverSpeed(buck(1e-6, duty), 1e-6, &unknowns);
        std::printf("| demo buck, duty %.2f | %d | 1 us | %.2f M | %.2f |\n", duty, unknowns, speed / 1e6, speed * 1e-6);
    }
    const double board = boardSpeed(buck(1e-6, 0.37));
    std::printf("| demo buck through the board, frames every 10 steps | 4 | 1 us | %.2f M | %.2f |\n", board / 1e6,
                board * 1e-6);
    for (int n : {4, 8, 16, 32, 64, 128}) {
        for (double step : {1e-6, 5e-6}) {
            int unknowns = 0;
            const double speed = solverSpeed(ladder(step, n), step, &unknowns);
            std::printf("| buck + RLC ladder | %d | %g us | %.3f M | %.2f |\n", unknowns, step * 1e6, speed / 1e6,
                        speed * step);
        }
    }
}
