// Cost of building the circuit catalog and of creating and updating items:
//   build/bench/bench_catalog
#include <benchmark/benchmark.h>

#include <string>

#include "catalog/CircuitItemFactory.h"

namespace {

void BuildCircuitCatalog(benchmark::State& state) {
    for (auto _ : state) {
        torvex::CircuitItemsSpec catalog;
        benchmark::DoNotOptimize(catalog.specs.data());
    }
}

void CreateItemByName(benchmark::State& state) {
    torvex::CircuitItemsSpec catalog;
    torvex::CircuitItemFactory factory(catalog, [](const std::string&) { return std::string(); });
    for (auto _ : state) benchmark::DoNotOptimize(factory.createItem("PMSM"));
}

void UpdateVerilogBlock(benchmark::State& state) {
    const std::string source =
        "module pi(input [31:0] error, input enable, output [31:0] duty, output saturated,\n"
        "  input clk, input prop, input phy_clk, input phy_update, input [31:0] dt, input reset);\nendmodule\n";
    torvex::CircuitItemsSpec catalog;
    torvex::CircuitItemFactory factory(catalog, [&](const std::string&) { return source; });
    auto block = factory.createItem("Block");
    for (auto _ : state) {
        factory.updateItemSpec(*block, {});
        benchmark::DoNotOptimize(block->spec.pads.data());
    }
}

}  // namespace

BENCHMARK(BuildCircuitCatalog)->Unit(benchmark::kMicrosecond);
BENCHMARK(CreateItemByName)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpdateVerilogBlock)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
