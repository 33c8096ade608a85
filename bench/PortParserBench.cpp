// Parse time of megabyte-sized user block sources:
//   build/bench/bench_portparsers
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>
#include <string>

#include "netlist/CParser.h"
#include "netlist/Verilog.h"

namespace {

constexpr std::size_t Megabyte = 1 << 20;

std::string repeatedUpTo(std::size_t size, const std::string& piece) {
    std::string text;
    text.reserve(size + piece.size());
    while (text.size() < size) text += piece;
    return text;
}

std::string longModuleHeader() {
    std::string text = "module big(\n";
    for (std::size_t i = 0; text.size() < Megabyte; ++i) text += "  input wire [31:0] port_" + std::to_string(i) + ",\n";
    return text + "  output y);\nendmodule\n";
}

std::string hugeEnum() {
    std::string text = "typedef enum {\n";
    for (std::size_t i = 0; text.size() < Megabyte; ++i) text += "  SIGNAL_" + std::to_string(i) + " = " + std::to_string(i) + ",\n";
    return text + "} AnalogInputs;\n";
}

// The parsers report unreadable source on standard error; keep it out of the figures.
class SilencedStderr {
public:
    SilencedStderr() : saved_(std::cerr.rdbuf(sink_.rdbuf())) {}
    ~SilencedStderr() { std::cerr.rdbuf(saved_); }

private:
    std::ostringstream sink_;
    std::streambuf* saved_;
};

template <class Parser>
void parse(benchmark::State& state, const std::string& source) {
    SilencedStderr silenced;
    for (auto _ : state) {
        Parser parser(source);
        benchmark::DoNotOptimize(parser.getPorts().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void VerilogLongHeader(benchmark::State& state) { parse<torvex::VerilogParser>(state, longModuleHeader()); }
void VerilogLargeComment(benchmark::State& state) {
    parse<torvex::VerilogParser>(state, "/*" + std::string(Megabyte, 'x') + "*/\nmodule m(input a);");
}
void VerilogManyLineComments(benchmark::State& state) {
    parse<torvex::VerilogParser>(state, repeatedUpTo(Megabyte, "// input fake, /* \n") + "module m(input a);");
}
void VerilogUnclosedHeaders(benchmark::State& state) {
    parse<torvex::VerilogParser>(state, repeatedUpTo(Megabyte, "module m(input a, ") + ";");
}
void CHugeEnum(benchmark::State& state) { parse<torvex::CParser>(state, hugeEnum()); }
void CManyOtherEnums(benchmark::State& state) {
    parse<torvex::CParser>(state, repeatedUpTo(Megabyte, "typedef enum { IDLE, RUN } State;\n"));
}

}  // namespace

BENCHMARK(VerilogLongHeader)->Unit(benchmark::kMillisecond);
BENCHMARK(VerilogLargeComment)->Unit(benchmark::kMillisecond);
BENCHMARK(VerilogManyLineComments)->Unit(benchmark::kMillisecond);
BENCHMARK(VerilogUnclosedHeaders)->Unit(benchmark::kMillisecond);
BENCHMARK(CHugeEnum)->Unit(benchmark::kMillisecond);
BENCHMARK(CManyOtherEnums)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
