// Reading recorded signal logs: 14 signals (a full read list) over a growing
// number of records, from memory and from a file.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "formats/StudioLogParser.h"

namespace {

constexpr int kSignals = 14;

void appendWord(std::string& out, uint64_t word) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(word >> (8 * i)));
}

std::string makeLog(int64_t records) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(16 + records * 8 * (kSignals + 1)) + kSignals * 8);
    appendWord(bytes, kSignals);
    for (int s = 0; s < kSignals; ++s) {
        bytes += "signal_" + std::to_string(s);
        bytes.push_back('\0');
    }
    for (int64_t r = 0; r < records; ++r) {
        appendWord(bytes, std::bit_cast<uint64_t>(static_cast<double>(r) * 1e-5));
        for (int s = 0; s < kSignals; ++s) appendWord(bytes, std::bit_cast<uint64_t>(static_cast<double>(r + s)));
    }
    return bytes;
}

void BM_ParseLogFromMemory(benchmark::State& state) {
    const std::string bytes = makeLog(state.range(0));
    torvex::StudioLogParser parser;
    for (auto _ : state) {
        std::istringstream stream(bytes);
        auto log = parser.parseStream(stream);
        benchmark::DoNotOptimize(log);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseLogFromMemory)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ParseLogFromFile(benchmark::State& state) {
    const std::string bytes = makeLog(state.range(0));
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("torvex-bench-" + std::to_string(::getpid()) + ".tslog");
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    torvex::StudioLogParser parser;
    for (auto _ : state) {
        std::ifstream stream(file, std::ios::binary);
        auto log = parser.parse(stream, bytes.size());
        benchmark::DoNotOptimize(log);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    std::filesystem::remove(file);
}
BENCHMARK(BM_ParseLogFromFile)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
