// Parse time of large user block sources:
//   build/bench/bench_portparsers
// The same source built against another checkout's parsers gives the
// baseline figures to compare with: bench/portparsers-baseline.sh.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>
#include <string>

#include "ports/CParser.h"
#include "ports/Verilog.h"

namespace {

// 1 << 20 is 1048576 bytes; the generators below grow their text until it reaches this size.
constexpr std::size_t Megabyte = 1 << 20;

std::string repeatedUpTo(std::size_t size, const std::string& piece) {
    std::string text;
    // Leaves room for the last piece, which can take the text past size by up to one piece less
    // one byte; the result holds only whole pieces.
    text.reserve(size + piece.size());
    while (text.size() < size) text += piece;
    return text;
}

std::string longModuleHeader() {
    std::string text = "module big(\n";
    // Ports are added until the header passes one megabyte and then closed with a single output,
    // so the text ends just over that size.
    for (std::size_t i = 0; text.size() < Megabyte; ++i) text += "  input wire [31:0] port_" + std::to_string(i) + ",\n";
    return text + "  output y);\nendmodule\n";
}

// One module of a generated RTL file: a parameterised header and a body of
// about 4 KB with the usual statements.
std::string rtlModule(std::size_t index) {
    // Modules are named stage_<index>. Each has eight inputs, eight outputs, one clocked block per
    // output, and a function called from a final clocked block.
    std::string n = std::to_string(index);
    std::string text = "// Stage " + n + " of the generated pipeline.\n"
                       "module stage_" + n + " #(\n  parameter WIDTH = 32,\n  parameter DEPTH = 16\n) (\n";
    for (int p = 0; p < 8; ++p) text += "  input  wire [WIDTH-1:0] in_" + std::to_string(p) + ",\n";
    for (int p = 0; p < 8; ++p) text += "  output reg  [WIDTH-1:0] out_" + std::to_string(p) + ",\n";
    text += "  input  wire clk,\n  input  wire reset\n);\n"
            "  localparam AW = $clog2(DEPTH);\n"
            "  reg [WIDTH-1:0] mem [0:DEPTH-1];\n  reg [AW-1:0] wp, rp;\n  wire full = (wp + 1'b1) == rp;\n";
    for (int p = 0; p < 8; ++p) {
        std::string i = std::to_string(p);
        text += "  always @(posedge clk) begin\n    if (reset) begin\n      out_" + i + " <= {WIDTH{1'b0}};\n"
                "    end else begin\n      case (wp[1:0])\n        2'd0: out_" + i + " <= in_" + i + " + 32'h1;\n"
                "        2'd1: out_" + i + " <= in_" + i + " ^ mem[rp];\n        default: out_" + i + " <= out_" + i +
                " >> 1; /* hold */\n      endcase\n    end\n  end\n";
    }
    text += "  function [WIDTH-1:0] swap;\n    input [WIDTH-1:0] v;\n    swap = {v[WIDTH/2-1:0], v[WIDTH-1:WIDTH/2]};\n"
            "  endfunction\n  always @(posedge clk) if (!full) begin mem[wp] <= swap(in_0); wp <= wp + 1'b1; end\n"
            "endmodule\n\n";
    return text;
}

// About 1.37 MB in 328 modules.
const std::string& rtlFile() {
    // Built once on the first call and shared by every benchmark. parse() receives it as an
    // argument, so building it never falls inside a timed loop.
    static const std::string text = [] {
        std::string all;
        // Indices run from 0 to 327, so stage_327 is the last module.
        for (std::size_t i = 0; i < 328; ++i) all += rtlModule(i);
        return all;
    }();
    return text;
}

std::string hugeEnum() {
    std::string text = "typedef enum {\n";
    // Enumerators SIGNAL_i = i are added until the text reaches one megabyte.
    for (std::size_t i = 0; text.size() < Megabyte; ++i) text += "  SIGNAL_" + std::to_string(i) + " = " + std::to_string(i) + ",\n";
    return text + "} AnalogInputs;\n";
}

// The parsers report unreadable source on standard error; keep it out of the figures.
class SilencedStderr {
public:
    // Swaps the stream buffer of std::cerr for the sink's and keeps the old one to put back. sink_
    // is declared before saved_, so it already exists when saved_ is initialised from it.
    SilencedStderr() : saved_(std::cerr.rdbuf(sink_.rdbuf())) {}
    ~SilencedStderr() { std::cerr.rdbuf(saved_); }

private:
    std::ostringstream sink_;
    std::streambuf* saved_;
};

// Names is either empty or one file name, passed on to the parser's constructor. The parser is
// built inside the loop, so construction and getPorts are both timed.
template <class Parser, class... Names>
void parse(benchmark::State& state, const std::string& source, const Names&... fileName) {
    SilencedStderr silenced;
    for (auto _ : state) {
        Parser parser(source, fileName...);
        benchmark::DoNotOptimize(parser.getPorts().size());
    }
    // Bytes processed is the source size times the iteration count, so the report shows
    // throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void VerilogRtlFileFirstModule(benchmark::State& state) { parse<torvex::VerilogParser>(state, rtlFile()); }
#ifndef TORVEX_BASELINE_PARSERS
// The block named like the file is the last module: the whole file is read.
void VerilogRtlFileLastModule(benchmark::State& state) {
    parse<torvex::VerilogParser>(state, rtlFile(), std::string("rtl/stage_327.v"));
}
// Registered inside the #ifndef, so builds with TORVEX_BASELINE_PARSERS defined neither compile
// nor run it.
BENCHMARK(VerilogRtlFileLastModule)->Unit(benchmark::kMillisecond);
#endif
void VerilogLongHeader(benchmark::State& state) { parse<torvex::VerilogParser>(state, longModuleHeader()); }
void VerilogLargeComment(benchmark::State& state) {
    // One block comment of a megabyte of x, placed before a small module.
    parse<torvex::VerilogParser>(state, "/*" + std::string(Megabyte, 'x') + "*/\nmodule m(input a);");
}
void VerilogManyLineComments(benchmark::State& state) {
    // Each repeated line is a line comment holding text that looks like a port, followed by a
    // block-comment opener.
    parse<torvex::VerilogParser>(state, repeatedUpTo(Megabyte, "// input fake, /* \n") + "module m(input a);");
}
void VerilogUnclosedHeaders(benchmark::State& state) {
    // Module headers are repeated up to a megabyte, none of them closed, with a lone semicolon at
    // the end.
    parse<torvex::VerilogParser>(state, repeatedUpTo(Megabyte, "module m(input a, ") + ";");
}
void CHugeEnum(benchmark::State& state) { parse<torvex::CParser>(state, hugeEnum()); }
void CManyOtherEnums(benchmark::State& state) {
    // Many small two-value enums, up to a megabyte.
    parse<torvex::CParser>(state, repeatedUpTo(Megabyte, "typedef enum { IDLE, RUN } State;\n"));
}

}  // namespace

BENCHMARK(VerilogRtlFileFirstModule)->Unit(benchmark::kMillisecond);
BENCHMARK(VerilogLongHeader)->Unit(benchmark::kMillisecond);
BENCHMARK(VerilogLargeComment)->Unit(benchmark::kMillisecond);
BENCHMARK(VerilogManyLineComments)->Unit(benchmark::kMillisecond);
BENCHMARK(VerilogUnclosedHeaders)->Unit(benchmark::kMillisecond);
BENCHMARK(CHugeEnum)->Unit(benchmark::kMillisecond);
BENCHMARK(CManyOtherEnums)->Unit(benchmark::kMillisecond);

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
