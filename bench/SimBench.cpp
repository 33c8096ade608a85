// Figures of the virtual board: simulation steps per second with a full read
// list streamed every step (real time needs 100 000 at the default 10 us
// step), the cost of a driver poll, a register round trip and a boot.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "torvexsim/ft_driver.h"
#include "torvexsim/tvsim.h"

namespace {

constexpr const char* kSerial = "BENCH";

// Builds eight bytes: 0, the value's top byte, the address low byte then high byte, the command,
// then the value's three low bytes. The XOR of all eight, folded to four bits, goes into the top
// half of byte 4 beside the command. For command 3, address 0x100 and value 1 the XOR is 3, so
// byte 4 becomes 0x33.
std::array<uint8_t, 8> message(uint8_t command, uint16_t address, uint32_t value) {
    std::array<uint8_t, 8> m{0,       uint8_t(value >> 24), uint8_t(address), uint8_t(address >> 8),
                             command, uint8_t(value),       uint8_t(value >> 8), uint8_t(value >> 16)};
    uint8_t x = 0;
    for (uint8_t b : m) x ^= b;
    m[4] = uint8_t((((x ^ (x >> 4)) & 0xF) << 4) | command);
    return m;
}

// An open virtual board with a booted design and one queued 256 KiB read.
class Bench {
public:
    // The read is queued before the boot, so a 0x40000-byte (256 KiB) read is already pending when
    // the board starts. Every benchmark reuses this setup.
    Bench() : buffer_(0x40000) {
        tvsim_reset();
        tvsim_attach(kSerial);
        // The benchmarks move simulated time themselves with tvsim_advance_clock.
        tvsim_set_manual_clock(kSerial, 1);
        FT_Create(kSerial, FT_OPEN_BY_SERIAL_NUMBER, &handle_);
        FT_EnableGPIO(handle_, 1, 1);
        FT_InitializeOverlapped(handle_, &overlapped_);
        queue();
        boot(std::vector<uint8_t>{0x42});
    }
    ~Bench() {
        FT_Close(handle_);
        tvsim_reset();
    }

    void write(const uint8_t* bytes, size_t n) {
        uint32_t written = 0;
        FT_WritePipe(handle_, FT_PIPE_OUT, const_cast<uint8_t*>(bytes), uint32_t(n), &written, nullptr);
    }
    void writeRegister(uint16_t address, uint32_t value) {
        auto m = message(3, address, value);
        // The same eight bytes are sent three times in a row.
        for (int i = 0; i < 3; ++i) write(m.data(), m.size());
    }
    void boot(const std::vector<uint8_t>& image) {
        std::vector<uint8_t> wire;
        wire.reserve(image.size() * 4);
        // Each image byte goes out four times, so a 1 MiB image becomes 4 MiB on the wire, sent as
        // two writes of 0x200000 bytes. GPIO 1 is driven low, then high, before the data and low
        // again after it.
        for (uint8_t b : image) wire.insert(wire.end(), 4, b);
        FT_WriteGPIO(handle_, 1, 0);
        FT_WriteGPIO(handle_, 1, 1);
        for (size_t at = 0; at < wire.size(); at += 0x200000) write(wire.data() + at, std::min<size_t>(0x200000, wire.size() - at));
        FT_WriteGPIO(handle_, 1, 0);
    }
    // Reads until nothing is left; returns the byte count.
    size_t drain() {
        size_t total = 0;
        uint32_t n = 0;
        // Each completed read is counted and replaced by a newly queued one. A read is therefore
        // pending again when the loop stops at the first status other than FT_OK.
        while (FT_GetOverlappedResult(handle_, &overlapped_, &n, 0) == FT_OK) {
            total += n;
            queue();
        }
        return total;
    }
    FT_STATUS poll() {
        uint32_t n = 0;
        // Checks the pending read once, without waiting and without queueing another.
        return FT_GetOverlappedResult(handle_, &overlapped_, &n, 0);
    }

private:
    void queue() {
        uint32_t n = 0;
        FT_ReadPipeEx(handle_, FT_PIPE_IN, buffer_.data(), uint32_t(buffer_.size()), &n, &overlapped_);
    }

    FT_HANDLE handle_ = nullptr;
    FT_OVERLAPPED overlapped_{};
    std::vector<uint8_t> buffer_;
};

void BM_StreamFifteenValuesEveryStep(benchmark::State& state) {
    Bench bench;
    for (uint16_t i = 0; i < 15; ++i) bench.writeRegister(uint16_t(0x10 + i), uint16_t(0x100 + i));
    bench.writeRegister(0x0003, 0x0100000F);  // every step, 15 values
    bench.writeRegister(0x0001, 1);
    const int steps = 10000;
    size_t bytes = 0;
    for (auto _ : state) {
        // 10 000 steps of 10 us each, which is 0.1 s of simulated time per iteration.
        tvsim_advance_clock(kSerial, steps * 10e-6);
        bytes += bench.drain();
    }
    // kIsRate divides the total steps by the measured time, giving steps per second.
    state.counters["steps/s"] = benchmark::Counter(double(steps) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_StreamFifteenValuesEveryStep)->Unit(benchmark::kMillisecond);

void BM_StepsOfASineAndLagDesign(benchmark::State& state) {
    Bench bench;
    const std::string design = "TVXSIM1\nsine 0x100 1000 0.001\nlag 0x101 0x100 0.0001\ncopy 0x102 0x101\n";
    bench.boot(std::vector<uint8_t>(design.begin(), design.end()));
    bench.writeRegister(0x0001, 1);
    const int steps = 10000;
    for (auto _ : state) tvsim_advance_clock(kSerial, steps * 10e-6);
    state.counters["steps/s"] = benchmark::Counter(double(steps) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepsOfASineAndLagDesign)->Unit(benchmark::kMillisecond);

void BM_PollWithNothingThere(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) benchmark::DoNotOptimize(bench.poll());
}
BENCHMARK(BM_PollWithNothingThere);

void BM_RegisterWriteAndReadBack(benchmark::State& state) {
    Bench bench;
    auto read = message(1, 0x100, 0);
    uint32_t value = 0;
    for (auto _ : state) {
        // The written value changes on every iteration.
        bench.writeRegister(0x100, ++value);
        bench.write(read.data(), read.size());
        benchmark::DoNotOptimize(bench.drain());
    }
}
BENCHMARK(BM_RegisterWriteAndReadBack);

void BM_BootOneMebibyteImage(benchmark::State& state) {
    Bench bench;
    std::vector<uint8_t> image(1 << 20, 0x5A);
    for (auto _ : state) bench.boot(image);
    // Counts wire bytes, four per image byte.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()) * 4);
}
BENCHMARK(BM_BootOneMebibyteImage)->Unit(benchmark::kMillisecond);

}  // namespace
