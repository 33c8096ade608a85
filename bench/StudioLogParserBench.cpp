// Reading recorded signal logs and circuit files:
//   build/bench/bench_formats
// ParseLargeLogFile reads a 256 MiB log of 8 signals from a file and reports
// its time against read() of the whole file (parse_over_read), what the
// parsed log holds and the peak memory the parse took beyond the process's
// memory before it, both relative to the file's size.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "catalog/CircuitItemsSpec.h"
#include "formats/StudioCircuitFile.h"
#include "formats/StudioLogParser.h"
#include "tests/support/TempDirectory.h"

namespace {

// Writes the word least significant byte first, always 8 bytes whatever the host order; 8 becomes
// 08 00 00 00 00 00 00 00.
void appendWord(std::string& out, uint64_t word) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(word >> (8 * i)));
}

// The header is the signal count as one word, then each name "signal_<s>" ended by a NUL. For 8
// signals that is 8 + 8 × 9 = 80 bytes.
std::string logHeader(int signals) {
    std::string bytes;
    appendWord(bytes, static_cast<uint64_t>(signals));
    for (int s = 0; s < signals; ++s) {
        bytes += "signal_" + std::to_string(s);
        bytes.push_back('\0');
    }
    return bytes;
}

// Each record is the time r × 1e-5, then value r + s for each signal, all as raw double bits, so 8
// × (signals + 1) bytes; 72 for 8 signals. `first` lets later chunks continue the numbering.
void appendRecords(std::string& out, int signals, int64_t first, int64_t count) {
    for (int64_t r = first; r < first + count; ++r) {
        appendWord(out, std::bit_cast<uint64_t>(static_cast<double>(r) * 1e-5));
        for (int s = 0; s < signals; ++s) appendWord(out, std::bit_cast<uint64_t>(static_cast<double>(r + s)));
    }
}

std::string makeLog(int signals, int64_t records) {
    std::string bytes = logHeader(signals);
    appendRecords(bytes, signals, 0, records);
    return bytes;
}

// A kibibyte figure of /proc/self/status ("VmRSS:", "VmHWM:"); 0 when unknown.
int64_t statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // rfind at position 0 is a prefix test. stoll skips the spaces after the field and stops
        // at " kB".
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size()));
    }
    return 0;
}

// Starts a new peak (VmHWM) from the current resident size.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Builds 14 signals with range(0) records. A new stream each iteration makes every parse start at
// the log's beginning.
void BM_ParseLogFromMemory(benchmark::State& state) {
    const std::string bytes = makeLog(14, state.range(0));
    torvex::StudioLogParser parser;
    for (auto _ : state) {
        std::istringstream stream(bytes);
        auto log = parser.parseStream(stream);
        benchmark::DoNotOptimize(log);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseLogFromMemory)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// read() of the whole file into a buffer allocated for it: what any reader
// of the file pays at least.
double secondsToReadWhole(const std::filesystem::path& file, int64_t size) {
    // The clock starts before the allocation, so the buffer's cost is part of the figure.
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(size)]);
    const int fd = ::open(file.c_str(), O_RDONLY);
    int64_t got = 0;
    // read may return fewer bytes than asked, so it loops until size is reached, end of file gives
    // 0, or an error gives -1.
    for (ssize_t n; got < size && (n = ::read(fd, buffer.get() + got, static_cast<size_t>(size - got))) > 0;) got += n;
    ::close(fd);
    benchmark::DoNotOptimize(buffer.get());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ParseLargeLogFile(benchmark::State& state) {
    constexpr int kSignals = 8;
    constexpr int64_t kFileBytes = int64_t{256} << 20;
    // (268435456 − 80) / 72 = 3728269 records, making the file 80 + 268435368 = 268435448 bytes,
    // just under 256 MiB.
    const int64_t records = (kFileBytes - static_cast<int64_t>(logHeader(kSignals).size())) / (8 * (kSignals + 1));
    const torvex::test::TempDirectory scratch;
    const std::filesystem::path file = scratch / "large.tslog";
    {
        std::ofstream out(file, std::ios::binary);
        std::string chunk = logHeader(kSignals);
        // Writes 8192 records at a time (589824 bytes for 8 signals) so the log is never whole in
        // memory. The first chunk also carries the header, and min trims the last chunk.
        for (int64_t r = 0; r < records; r += 8192) {
            appendRecords(chunk, kSignals, r, std::min<int64_t>(8192, records - r));
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        }
    }
    // The writing block has closed the stream, so the size covers every record.
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(file));

    torvex::StudioLogParser parser;
    double heldMiB = 0, peakMiB = 0, bestParse = 1e300, bestRead = 1e300;
    for (auto _ : state) {
        bestRead = std::min(bestRead, secondsToReadWhole(file, size));
        // Resident size is taken before the peak is reset, so VmHWM minus it is the extra memory
        // the parse reached.
        const int64_t before = statusKiB("VmRSS:");
        resetPeakMemory();
        const auto start = std::chrono::steady_clock::now();
        std::ifstream stream(file, std::ios::binary);
        std::unique_ptr<torvex::Resource> resource = parser.parse(stream, static_cast<uint64_t>(size));
        const double parse = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With UseManualTime only the parse counts as the iteration's time; the read and memory
        // probes stay outside it.
        state.SetIterationTime(parse);
        bestParse = std::min(bestParse, parse);

        const auto* log = dynamic_cast<const torvex::Log*>(resource.get());
        // Any other resource type, signal count or record count skips the benchmark.
        if (!log || log->signals.size() != kSignals || log->signals[0].times.size() != static_cast<size_t>(records)) {
            state.SkipWithError("the log did not parse");
            break;
        }
        // The signals share one column of times.
        size_t held = log->signals[0].times.size() * sizeof(double);
        // Capacity rather than size, so space reserved but unused counts as held.
        for (const torvex::LogSignal& signal : log->signals) held += signal.values.capacity() * sizeof(double);
        // Overwritten each iteration, so the counters report the last iteration.
        heldMiB = static_cast<double>(held) / (1 << 20);
        peakMiB = static_cast<double>(statusKiB("VmHWM:") - before) / 1024;
    }
    const double fileMiB = static_cast<double>(size) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["file_MiB"] = fileMiB;
    state.counters["held_over_file"] = heldMiB / fileMiB;
    state.counters["peak_over_file"] = peakMiB / fileMiB;
    state.counters["read_ms"] = bestRead * 1e3;
    // Both are best-of-three, so 1.5 means the fastest parse took half again the fastest whole
    // read.
    state.counters["parse_over_read"] = bestParse / bestRead;
}
BENCHMARK(BM_ParseLargeLogFile)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A sheet of 1000 items read from text and written back.
std::string makeCircuit(int items) {
    // Odd items are Wires with a length and even ones Resistors with a name and resistance, so
    // 1000 items give 500 of each.
    std::string text = "is_main: true\nwidgets:\n";
    for (int i = 0; i < items; ++i) {
        const bool wire = i % 2 == 1;
        text += std::string("  - type_: ") + (wire ? "Wire" : "Resistor") + "\n    x: " + std::to_string(i * 10) +
                "\n    y: 0.5\n    attributes:\n      orient: 1.000000+0.000000j\n";
        text += wire ? "      length: 10\n" : "      Name: R" + std::to_string(i) + "\n      Resistance: 4.7e3\n";
    }
    return text;
}

// catalog is declared before factory, so it is built first. The factory's callback returns "" for
// any name.
struct CircuitBench {
    torvex::CircuitItemsSpec catalog;
    torvex::CircuitItemFactory factory{catalog, [](const std::string&) { return std::string(); }};
    std::string text = makeCircuit(1000);
};

void BM_ParseCircuit(benchmark::State& state) {
    CircuitBench bench;
    torvex::StudioCircuitParser parser(bench.factory);
    for (auto _ : state) {
        std::istringstream stream(bench.text);
        auto circuit = parser.parseStream(stream);
        benchmark::DoNotOptimize(circuit);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bench.text.size()));
}
BENCHMARK(BM_ParseCircuit)->Unit(benchmark::kMillisecond);

// The circuit is parsed once before the loop; only serialization is timed.
void BM_WriteCircuit(benchmark::State& state) {
    CircuitBench bench;
    std::istringstream stream(bench.text);
    auto circuit = torvex::StudioCircuitParser(bench.factory).parseStream(stream);
    torvex::StudioCircuitSerializer serializer;
    for (auto _ : state) benchmark::DoNotOptimize(serializer.serialize(*circuit));
}
BENCHMARK(BM_WriteCircuit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
