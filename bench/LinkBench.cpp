// Throughput of the read-back path (FIFO -> working buffer -> frames ->
// listener) and the resident memory of the link objects.
//
//   build/bench/link_bench
//
// Prints the resident memory figures first, then the benchmark table; the
// "MB/s" column is bytes of board stream parsed per second (10^6 bytes).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/BridgeDrivers.h"
#include "device/FT601Device.h"
#include "device/StreamController.h"
#include "protocol/StreamParser.h"
#include "sim/WireFormat.h"
#include "torvexsim/tvsim.h"

namespace {

using torvex::Register;
using Bytes = std::vector<uint8_t>;

class CountingSingles : public torvex::SingleRegisterReadListener {
public:
    void registerRead(Register reg) override {
        ++frames;
        sum += reg.value;
    }
    uint64_t frames = 0;
    uint64_t sum = 0;
};

class CountingMultis : public torvex::MultiRegisterReadListener {
public:
    void registersRead(const std::vector<Register>& regs) override {
        ++frames;
        sum += regs.back().value;
    }
    uint64_t frames = 0;
    uint64_t sum = 0;
};

Bytes singleFrame(uint32_t address, uint32_t value) {
    const auto frame = torvex::sim::wire::readBackFrame(static_cast<uint16_t>(address), value);
    return {frame.begin(), frame.end()};
}

Bytes multiFrame(uint8_t listId, const std::vector<uint32_t>& values, uint32_t counter) {
    Bytes frame;
    torvex::sim::wire::buildStreamFrame(frame, listId, values, counter);
    return frame;
}

// Whole frames filling about one readFifo pass (512 KiB).
template <class MakeFrame>
Bytes chunkOf(MakeFrame make) {
    Bytes chunk;
    for (uint32_t i = 0;; ++i) {
        Bytes frame = make(i);
        if (chunk.size() + frame.size() > torvex::StreamParser::kMaxFifoRead) return chunk;
        chunk.insert(chunk.end(), frame.begin(), frame.end());
    }
}

// The parse thread's loop: readFifo then parse, over a full-size input FIFO.
// Refilling the FIFO (the read thread's work) is not timed.
template <class Listener>
void runParsePath(benchmark::State& state, const Bytes& chunk, Listener& listener, torvex::StreamParser& parser) {
    torvex::StreamFifo fifo(torvex::StreamController::kInputFifoCapacity);
    for (auto _ : state) {
        state.PauseTiming();
        fifo.push(chunk.data(), chunk.size());
        state.ResumeTiming();
        parser.readFifo(fifo);
        parser.parse();
    }
    benchmark::DoNotOptimize(listener.sum);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chunk.size()));
    state.counters["frames/s"] = benchmark::Counter(double(listener.frames), benchmark::Counter::kIsRate);
}

void BM_ParseMultiRegisterFrames(benchmark::State& state) {
    std::vector<uint32_t> addresses;
    for (uint32_t i = 0; i < 15; ++i) addresses.push_back(0x100 + i);
    const Bytes chunk = chunkOf([](uint32_t i) {
        std::vector<uint32_t> values;
        for (uint32_t k = 0; k < 15; ++k) values.push_back((i * 2654435761u + k * 40503u) & ~1u);
        return multiFrame(9, values, i);
    });
    torvex::StreamParser parser;
    CountingMultis listener;
    parser.addMultiRegisterReadListener(&listener);
    parser.configureMultiRegisterParser(addresses, 9);
    runParsePath(state, chunk, listener, parser);
}
BENCHMARK(BM_ParseMultiRegisterFrames);

void BM_ParseSingleReadBacks(benchmark::State& state) {
    const Bytes chunk = chunkOf([](uint32_t i) { return singleFrame(i & 0xFFFF, i * 2654435761u); });
    torvex::StreamParser parser;
    CountingSingles listener;
    parser.addSingleRegisterReadListener(&listener);
    runParsePath(state, chunk, listener, parser);
}
BENCHMARK(BM_ParseSingleReadBacks);

// ---- resident memory ----

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    size_t total = 0, resident = 0;
    statm >> total >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

class IdleDevice : public torvex::DuplexStreamDevice {
public:
    size_t write(std::vector<uint8_t> data) override { return data.size(); }
    const torvex::ReadBlock& read() override { return block; }
    void close() override {}
    bool isOpen() const override { return true; }
    bool linkLost() const override { return false; }
    torvex::ReadBlock block;
};

void reportMemory() {
    IdleDevice device;
    double before = residentMiB();
    auto stream = std::make_unique<torvex::StreamController>(device);
    double constructed = residentMiB();
    std::printf("StreamController (%zu MiB input FIFO) constructed: %+.2f MiB resident\n",
                torvex::StreamController::kInputFifoCapacity >> 20, constructed - before);

    // 1 GiB through the ring in read-sized blocks, drained as the parse thread does.
    device.block.length = torvex::ReadBlock::kCapacity - 4;
    Bytes sink(torvex::StreamParser::kMaxFifoRead);
    for (size_t moved = 0; moved < (size_t{1} << 30); moved += device.block.length) {
        stream->readTask();
        while (stream->inputFifo().pop(sink.data(), sink.size()) > 0) {
        }
    }
    std::printf("  after 1 GiB streamed through it, drained as it arrives: %+.2f MiB\n", residentMiB() - before);

    // A full FIFO (the read passes then stop taking blocks), then drained:
    // pages beyond the first 16 MiB go back.
    while (stream->readTask() > 0) {
    }
    std::printf("  with the FIFO full (%zu MiB backlog): %+.2f MiB\n", stream->inputFifo().count() >> 20,
                residentMiB() - before);
    while (stream->inputFifo().pop(sink.data(), sink.size()) > 0) {
    }
    std::printf("  backlog drained: %+.2f MiB\n", residentMiB() - before);
    stream.reset();

    before = residentMiB();
    auto parser = std::make_unique<torvex::StreamParser>();
    std::printf("StreamParser constructed: %+.2f MiB resident\n", residentMiB() - before);

    tvsim_attach("BENCH");
    std::mutex driverMutex;
    before = residentMiB();
    auto bridge = std::make_unique<torvex::FT601Device>(torvex::BridgeDrivers::virtualBridge(), "BENCH", driverMutex);
    std::printf("FT601Device opened on the virtual bridge: %+.2f MiB resident\n\n", residentMiB() - before);
    bridge.reset();
    tvsim_reset();
}

// The console table, then one plain "MB/s" line per benchmark (10^6 bytes
// of board stream per second of the parse thread's CPU time).
class MegabytesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "stddev" || run.aggregate_name == "cv") continue;
            auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end()) {
                summary_.push_back(run.benchmark_name() + ": " + std::to_string(int64_t(bytes->second.value / 1e6)) +
                                   " MB/s");
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n");
        for (const auto& line : summary_) std::printf("%s\n", line.c_str());
    }

private:
    std::vector<std::string> summary_;
};

}  // namespace

int main(int argc, char** argv) {
    reportMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MegabytesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
