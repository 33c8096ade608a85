// Cost of decoding one streamed register word: fastRead then getDouble, as the
// signal reader does for every value of every sample.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "params/AddressedParameterFactory.h"

namespace {

constexpr uint32_t kAddress = 0x40;

void decodeStreamedWord(benchmark::State& state, const char* type) {
    std::unique_ptr<torvex::ConfigParameter> parameter =
        torvex::AddressedParameterFactory().createAddressedParameter(type, kAddress);
    std::vector<torvex::Register> frames(4096);
    std::mt19937 random(42);
    for (torvex::Register& reg : frames) reg = {kAddress, static_cast<uint32_t>(random())};

    std::size_t next = 0;
    for (auto _ : state) {
        parameter->fastRead(frames[next]);
        benchmark::DoNotOptimize(parameter->getDouble());
        next = (next + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(decodeStreamedWord, signed_voltage, "Voltage");
BENCHMARK_CAPTURE(decodeStreamedWord, inverted_capacitance, "Capacitance");
BENCHMARK_CAPTURE(decodeStreamedWord, unsigned_time, "Time");
BENCHMARK_CAPTURE(decodeStreamedWord, boolean, "BoolParameter");
// Compound kinds take the general read path, which builds a one-register list.
BENCHMARK_CAPTURE(decodeStreamedWord, compound_resistance, "Resistance");
