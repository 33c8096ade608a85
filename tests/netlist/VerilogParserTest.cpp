/*
 * Tests that VerilogParser takes a Verilog source, an optional file name and an include reader,
 * and yields the block's ports, module name, parameters and errors; it also tests how
 * evaluateRange works out widths. Most tests go through read(), which builds a parser with
 * standard error captured and copies out its ports, errors and module name. Port cases list
 * direction, net type, width and name, and a case passes only with no errors. The last tests feed
 * megabyte sources, long comments and self-expanding macros, and expect ports or an error back.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ports/Verilog.h"

#include "PortPrinter.h"

using torvex::Port;
using torvex::VerilogParser;

namespace {

// Files beside the block's source that `include may name.
torvex::IncludeReader filesBeside(std::map<std::string, std::string> files) {
    // The map is moved into the lambda, so the reader keeps its own files. A name is looked up
    // exactly, and one not in the map yields nullopt, which the parser reports as a missing
    // include.
    return [files = std::move(files)](const std::string& name) -> std::optional<std::string> {
        auto file = files.find(name);
        if (file == files.end()) return std::nullopt;
        return file->second;
    };
}

// What one parse leaves behind, copied out of the parser while it still exists.
struct Read {
    std::vector<Port> ports;
    std::vector<std::string> errors;
    std::string module;
};

// By default there is no file name and no include reader. The parser is built between
// CaptureStderr and GetCapturedStderr, so whatever it prints while reading is swallowed and
// dropped.
Read read(const std::string& source, const std::string& fileName = "", torvex::IncludeReader includes = {}) {
    ::testing::internal::CaptureStderr();
    VerilogParser parser(source, fileName, std::move(includes));
    ::testing::internal::GetCapturedStderr();
    return {parser.getPorts(), parser.getErrors(), parser.getModuleName()};
}

struct PortCase {
    const char* what;
    std::string source;
    std::vector<Port> expected;
};

// Each failure message names its case through c.what, so one bad case does not hide the others,
// and ports must match in order.
void expectPortsWithoutErrors(const std::vector<PortCase>& cases) {
    for (const PortCase& c : cases) {
        Read result = read(c.source);
        EXPECT_EQ(result.ports, c.expected) << c.what;
        EXPECT_EQ(result.errors, std::vector<std::string>()) << c.what;
    }
}

TEST(VerilogParserTest, ReadsPortsOfTheModuleHeader) {
    // Widths follow the range: [7:0] gives 8, and with W = 16, [W-1:0] gives 16. A port without a
    // type keeps an empty type and width 1. Only the first module counts, text inside comments and
    // strings is skipped, and names such as reg_a or submodule are not taken for keywords.
    expectPortsWithoutErrors({
        {"directions, net types and widths in declaration order",
         "module m(input wire [7:0] a, output reg y, input clk);",
         {{"input", "wire", 8, "a"}, {"output", "reg", 1, "y"}, {"input", "", 1, "clk"}}},
        {"parameter in a range", "module m #(parameter W = 16) (input [W-1:0] d);", {{"input", "", 16, "d"}}},
        {"only the first module counts", "module first(input a); endmodule module second(input b); endmodule",
         {{"input", "", 1, "a"}}},
        {"header spread over lines with inout and logic",
         "\n\nmodule top\n  (\n    inout  logic [31:0] bus,\n    output wire ready\n  )\n  ;\n endmodule",
         {{"inout", "logic", 32, "bus"}, {"output", "wire", 1, "ready"}}},
        {"ports in comments are not ports",
         "module m(/* input x, // */ input a, // input y */\n input b /* , input z */); endmodule",
         {{"input", "", 1, "a"}, {"input", "", 1, "b"}}},
        {"a comment opener inside a string before the module",
         "`define MSG \"/* not a comment\"\nmodule m(input a, output b); endmodule",
         {{"input", "", 1, "a"}, {"output", "", 1, "b"}}},
        {"keywords match whole words", "module m(input reg_a, output register, input wire_x, output logic_y);",
         {{"input", "", 1, "reg_a"}, {"output", "", 1, "register"}, {"input", "", 1, "wire_x"},
          {"output", "", 1, "logic_y"}}},
        {"commas in brackets and parentheses do not split declarations",
         "module m #(parameter W = 8) (input [W-1:0] d, output reg [W*4-1:0] q);",
         {{"input", "", 8, "d"}, {"output", "reg", 32, "q"}}},
        {"parameter list with parentheses inside", "module m #(parameter W = 8, X = (2)) (input [W-1:0] d);",
         {{"input", "", 8, "d"}}},
        {"module must be a whole word", "submodule m(input x); module n(input y);", {{"input", "", 1, "y"}}},
        {"no module", "wire a; assign a = 1;", {}},
        {"an empty port list", "module m(); endmodule", {}},
    });
}

// Constructs of real-world sources, one small fixture each.
TEST(VerilogParserTest, ReadsRealWorldConstructs) {
    // Expected for the first case below: the names after the first "input wire" take its
    // direction, type and width of 1, until the next declaration brings [23:0], which gives 24.
    const std::vector<Port> systemPorts = {{"input", "wire", 1, "clk"},        {"input", "wire", 1, "prop"},
                                           {"input", "wire", 1, "phy_clk"},    {"input", "wire", 1, "phy_update"},
                                           {"input", "wire", 24, "dt"},        {"input", "wire", 1, "reset"}};
    // Worked ranges from these cases: HALF = 32/2 = 16 gives 16. In a [3:0] parameter, 20 is cut
    // to 4 bits, which is 4, so [N:0] gives 5. $clog2(100) = 7 gives 7, and (W > 4 ? 2**4 : 1) - 1
    // = 15 gives 16. (1 << 3) >> 1 = 4 gives 5. The 4-bit sum 4'hF + 4'd1 comes to 0 and gives 1,
    // and -7 % 4 + 3 = 0 gives 1. With HAS_B defined, b1 is kept, and the `ifndef falls through
    // its `elsif OTHER to the `else, keeping e.
    expectPortsWithoutErrors({
        {"several names per declaration",
         "module b(input wire clk, prop, phy_clk, phy_update, input wire [23:0] dt, input wire reset);", systemPorts},
        {"names after the first carry direction, type, sign and range",
         "module b(input wire signed [31:0] ref_in, fb, output signed y);",
         {{"input", "wire", 32, "ref_in"}, {"input", "wire", 32, "fb"}, {"output", "", 1, "y"}}},
        {"a parameter computed from another",
         "module b #(parameter W = 32, parameter HALF = W/2) (input [HALF-1:0] lo);", {{"input", "", 16, "lo"}}},
        {"typed parameters", "module b #(parameter integer W = 8, parameter [3:0] N = 20) (input [W-1:0] a, input [N:0] c);",
         {{"input", "", 8, "a"}, {"input", "", 5, "c"}}},
        {"parentheses, $clog2 and a macro in ranges",
         "`define WORD 32\nmodule b #(parameter DEPTH = 100) (input [(`WORD-1):0] d, output [$clog2(DEPTH)-1:0] n);",
         {{"input", "", 32, "d"}, {"output", "", 7, "n"}}},
        {"Verilog precedence, ?:, **, shifts, comparisons and sized literals",
         "module b #(parameter W = 8) (input [1+2*3:0] a, input [(W > 4 ? 2**4 : 1) - 1:0] c,\n"
         "  input [(1 << 3) >> 1:0] d, input [4'hF + 4'd1 : 0] e, input [-7 % 4 + 3:0] f);",
         {{"input", "", 8, "a"}, {"input", "", 16, "c"}, {"input", "", 5, "d"}, {"input", "", 1, "e"},
          {"input", "", 1, "f"}}},
        {"a Verilog-1995 header with directions and types in the body",
         "module b(a, q, n);\n  parameter W = 4;\n  input a;\n  output [W-1:0] q;\n  reg [W-1:0] q;\n"
         "  output n;\n  wire [15:0] n;\n  always @(*) begin : blk reg [99:0] a; end\nendmodule",
         {{"input", "", 1, "a"}, {"output", "reg", 4, "q"}, {"output", "wire", 16, "n"}}},
        {"attributes anywhere",
         "(* top *) module b((* mark_debug = \"true\" *) input a, (* keep *) output (* x *) [3:0] y);",
         {{"input", "", 1, "a"}, {"output", "", 4, "y"}}},
        {"`ifdef, `else and `endif inside the port list",
         "`define HAS_B\nmodule b(\n`ifdef HAS_B\n input b1,\n`else\n input b0,\n`endif\n`ifndef HAS_B\n input nb,\n"
         "`elsif OTHER\n input o,\n`else\n input e,\n`endif\n output y);",
         {{"input", "", 1, "b1"}, {"input", "", 1, "e"}, {"output", "", 1, "y"}}},
        {"initial values", "module b(output reg q = 1'b0, output reg [7:0] r = 8'hFF, input a);",
         {{"output", "reg", 1, "q"}, {"output", "reg", 8, "r"}, {"input", "", 1, "a"}}},
        {"`define with arguments and `timescale",
         "`timescale 1ns / 1ps\n`define BUS(n) [(n)-1:0]\nmodule b(input `BUS(12) a, output `BUS(2*3) y);",
         {{"input", "", 12, "a"}, {"output", "", 6, "y"}}},
        {"localparam in the body gives the width of a body declaration",
         "module b(a);\n  localparam integer N = 3;\n  input [N:0] a;\nendmodule", {{"input", "", 4, "a"}}},
        {"a parameter of the body used in the port list",
         "module b(input [W-1:0] a);\n  parameter W = 6;\nendmodule", {{"input", "", 6, "a"}}},
        {"ports declared in the body only", "module b(...);\n  input [1:0] a;\n  output y;\nendmodule",
         {{"input", "", 2, "a"}, {"output", "", 1, "y"}}},
        {"integer and time ports, an escaped name",
         "module b(output integer count, output time t, input \\bus_0 );",
         {{"output", "integer", 32, "count"}, {"output", "time", 64, "t"}, {"input", "", 1, "bus_0"}}},
        {"functions and tasks declare no ports",
         "module b(a, y);\n  input a;\n  output y;\n  function f; input x; f = x; endfunction\n"
         "  task t; output z; z = 0; endtask\nendmodule",
         {{"input", "", 1, "a"}, {"output", "", 1, "y"}}},
    });
}

TEST(VerilogParserTest, TheBlockIsTheModuleNamedLikeItsFile) {
    // A file name whose stem is pwm picks the second module. A stem with no matching module, or no
    // file name at all, falls back to the first module.
    const std::string source = "module helper(input h); endmodule\nmodule pwm(input a, output y); endmodule\n";
    EXPECT_EQ(read(source, "rtl/pwm.v").module, "pwm");
    EXPECT_EQ(read(source, "rtl/other.v").module, "helper");
    EXPECT_EQ(read(source).module, "helper");
}

TEST(VerilogParserTest, IncludesOnlyFilesBesideTheSource) {
    // defs.vh defines W as 12, so [`W-1:0] is [11:0], a width of 12.
    auto includes = filesBeside({{"defs.vh", "`define W 12\n"}});
    std::string source = "`include \"defs.vh\"\nmodule b(input [`W-1:0] a);";
    EXPECT_EQ(read(source, "b.v", includes).ports, (std::vector<Port>{{"input", "", 12, "a"}}));
    // A name not in the map gives an error carrying the source's file name and the line of the
    // `include.
    Read missing = read("`include \"none.vh\"\nmodule b(input a);", "b.v", includes);
    EXPECT_EQ(missing.errors, std::vector<std::string>{"b.v:1: `include \"none.vh\": no such file beside the source"});
}

// Whatever of a port list cannot be read is an error naming file, line and text.
TEST(VerilogParserTest, WhatCannotBeReadIsAnError) {
    struct Case {
        std::string source;
        std::string error;
    };
    const Case cases[] = {
        {"module b(\n input [N-1:0] d);", "b.v:2: cannot work out the width of port d in 'input [N-1:0]': unknown name N"},
        {"module b(input [8/0:0] d);", "b.v:1: cannot work out the width of port d in 'input [8/0:0]': division by zero"},
        {"module b(input [F(2):0] d);", "b.v:1: cannot work out the width of port d in 'input [F(2):0]': a call of F"},
        {"module b(input `UNDEFINED a);", "b.v:1: undefined macro `UNDEFINED"},
        {"module b(a, .c(x));", "b.v:1: cannot read '.': port expressions are not supported"},
        {"module b(a, y);\n input a;\nendmodule", "b.v:1: port y has no direction declaration"},
        {"module b(input my_t x);", "b.v:1: cannot read 'input my_t': unknown type my_t"},
        {"module b(input [7:0] mem [0:3]);", "b.v:1: cannot read 'input [7:0] mem': array ports are not supported"},
        {"module b(a);\n input a, z;\nendmodule", "b.v:2: cannot read 'input a, z': z is not in the port list"},
        {"module b(input a,\n  output y", "b.v:2: cannot read 'output y': ')' expected"},
        {"module b(input a);\n  wire x;\nmodule c(input d); endmodule", "b.v:3: endmodule missing before the next module"},
        {"`ifdef X\nmodule b(input a); endmodule", "b.v:2: `ifdef without `endif"},
        {"module b(input a, /* old\n output y);", "b.v:1: a block comment is not closed"},
        {"module b(input a, input output);", "b.v:1: cannot read 'input output': a port name expected"},
        {"module b(a);\n input a;\n always begin a = 1;\nendmodule", "b.v:4: a begin, fork or case is not closed"},
        {"module b(input \\bus[0] , input a$b);", "b.v:1: port name bus[0] is not a plain identifier"},
        {"module b(input real r);", "b.v:1: cannot work out the width of port r in 'input real': a real number has no width"},
    };
    for (const Case& c : cases) {
        Read result = read(c.source, "b.v");
        // ASSERT ends this case before front() is called on an empty list. Only the first error is
        // compared.
        ASSERT_FALSE(result.errors.empty()) << c.source;
        EXPECT_EQ(result.errors.front(), c.error) << c.source;
    }
}

// Long comments are searched a block at a time: lines count across the
// blocks, with the closer on a block's edge, and an unclosed one is reported
// where it opens.
TEST(VerilogParserTest, CountsTheLinesOfLongComments) {
    // Three consecutive lengths move the closer one character at a time, and 40000 gives a comment
    // several times as long.
    for (std::size_t length : {16384, 16385, 16386, 40000}) {
        std::string comment = "/*";
        std::size_t lines = 0;
        while (comment.size() < length) comment += comment.size() % 64 == 0 ? (++lines, '\n') : 'x';
        Read closed = read(comment + "*/\nmodule b(\n input [N-1:0] d);", "b.v");
        ASSERT_FALSE(closed.errors.empty()) << length;
        EXPECT_EQ(closed.errors.front(), "b.v:" + std::to_string(lines + 3) +
                                             ": cannot work out the width of port d in 'input [N-1:0]': unknown name N")
            << length;
        Read unclosed = read("module b(input a,\n " + comment, "b.v");
        ASSERT_FALSE(unclosed.errors.empty()) << length;
        EXPECT_EQ(unclosed.errors.front(), "b.v:2: a block comment is not closed") << length;
    }
}

// Each direction's list keeps the header's order, so the inputs come back as a then b.
TEST(VerilogParserTest, SplitsPortsByDirectionAndKeepsTheModuleName) {
    VerilogParser parser("module ctrl(input a, output y, inout z, input b);");
    EXPECT_EQ(parser.getModuleName(), "ctrl");
    EXPECT_EQ(parser.getInputs(), (std::vector<Port>{{"input", "", 1, "a"}, {"input", "", 1, "b"}}));
    EXPECT_EQ(parser.getOutputs(), (std::vector<Port>{{"output", "", 1, "y"}}));
    EXPECT_EQ(parser.getInouts(), (std::vector<Port>{{"inout", "", 1, "z"}}));
}

TEST(VerilogParserTest, ASourceWithoutModuleIsReportedOnStandardError) {
    ::testing::internal::CaptureStderr();
    VerilogParser parser("assign x = 1;");
    // Without a module the parser prints this line to standard error and records no error, unlike
    // the faults above, which go into getErrors.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Module not found in the provided code.\n");
    EXPECT_TRUE(parser.getErrors().empty());
    EXPECT_TRUE(parser.getPorts().empty());
}

TEST(VerilogParserTest, ReadsParametersOfHeaderAndBody) {
    VerilogParser parser(
        "module m #(parameter A = 4, B = 8, parameter C = -3, D = 99999999999, E = WIDTH-1, S = \"fast\")"
        " (input [A-1:0] x, input [B-1:0] y);\n localparam [3:0] F = 5'd17;\nendmodule");
    // E is absent because WIDTH is unknown, and S because it is a string, yet the ports are still
    // read. D stays exact beyond 32 bits in the int64_t map. F is 5'd17 kept to its [3:0] range:
    // 17 - 16 = 1.
    const std::unordered_map<std::string, int64_t> expected{{"A", 4}, {"B", 8}, {"C", -3}, {"D", 99999999999}, {"F", 1}};
    EXPECT_EQ(parser.getParameters(), expected);
    EXPECT_EQ(parser.getPorts(), (std::vector<Port>{{"input", "", 4, "x"}, {"input", "", 8, "y"}}));
}

TEST(VerilogParserTest, SubstitutesWholeParameterNamesOnly) {
    // W must not be replaced inside WIDTH or W2. [WIDTH-1:0] is 16, and [W2:W] is [3:2], a width
    // of 2.
    VerilogParser parser("module m #(parameter W = 2, WIDTH = 16, W2 = 3) (input [WIDTH-1:0] d, input [W2:W] e);");
    EXPECT_EQ(parser.getPorts(), (std::vector<Port>{{"input", "", 16, "d"}, {"input", "", 2, "e"}}));
}

TEST(VerilogParserTest, EvaluatesRanges) {
    // The port list is there only to supply W, NEG and BIG for the ranges below.
    VerilogParser parser("module m #(parameter W = 16, NEG = -4, BIG = 2147483647) (input a);");
    struct Case {
        const char* range;
        int64_t width;
    };
    // The width is |msb - lsb| + 1 whichever way the range runs, and a single index gives 1.
    // Worked: [W--1:0] is 17, so 18, and [0:NEG*2] is [0:-8], so 9. [W<<1:0] is 32, so 33. BIG+1
    // wraps to -2147483648, so 2147483649, and 65536*65536 wraps to 0, so [0:7] gives 8. The
    // literal 4294967295 is taken whole and gives 4294967296.
    const Case cases[] = {
        {"[7:0]", 8},
        {"[0:7]", 8},
        {"[5]", 1},
        {"[ W - 1 : 0 ]", 16},
        {"[2*W-1:0]", 32},
        {"[1+2*3:0]", 8},  // * before +
        {"[-7/2:0]", 4},   // division truncates toward zero
        {"[NEG:0]", 5},
        {"[0:NEG*2]", 9},
        {"[W--1:0]", 18},
        {"[(W)-1:0]", 16},
        {"[3%2:0]", 2},
        {"[8'd7:0]", 8},
        {"[W<<1:0]", 33},
        {"[-2147483648:0]", 2147483649},  // wider than 32 bits
        {"[BIG+1:0]", 2147483649},        // 32-bit integers wrap
        {"[65536*65536:7]", 8},
        {"[4294967295:0]", 4294967296},
    };
    for (const Case& c : cases) EXPECT_EQ(parser.evaluateRange(c.range), c.width) << c.range;
}

TEST(VerilogParserTest, RangeThatCannotBeEvaluatedThrows) {
    VerilogParser parser("module m #(parameter W = 16) (input a);");
    // Each range throws invalid_argument whose message is the fixed prefix plus the range text as
    // given. The causes are unknown names, missing or extra bounds, a trailing operator, division
    // by zero even with a parameter dividend, 4294967296 (one more than the 4294967295 accepted
    // above), a string, text after the bracket and stray punctuation.
    for (const char* range : {"[N-1:0]", "[:0]", "[7:]", "[7:0:1]", "[7:0-]", "[8/0:0]", "[W/0:3]",
                              "[4294967296:0]", "[\"s\":0]", "[7:0] x", "[x.:%8||4]", "[x.y:0]"}) {
        try {
            parser.evaluateRange(range);
            // Reached only when nothing was thrown; any other exception type escapes the catch and
            // fails the test.
            ADD_FAILURE() << range << " was evaluated";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), std::string("Cannot evaluate range ") + range);
        }
    }
}

// Megabyte-sized sources must be read in one piece, without deep recursion.
TEST(VerilogParserTest, ReadsMegabyteSources) {
    // 1 << 20 characters. Each source below is grown until it reaches at least this size.
    const std::size_t megabyte = 1 << 20;

    std::string longHeader = "module big(\n";
    std::size_t declared = 0;
    while (longHeader.size() < megabyte) {
        longHeader += "  input wire [31:0] port_" + std::to_string(declared++) + ",\n";
    }
    longHeader += "  output y);\nendmodule\n";
    VerilogParser header(longHeader);
    // declared counts the input lines, and the output y adds one more port.
    ASSERT_EQ(header.getPorts().size(), declared + 1);
    EXPECT_EQ(header.getInputs().back().name, "port_" + std::to_string(declared - 1));
    EXPECT_EQ(header.getOutputs().back().name, "y");

    // A megabyte block comment, then a line comment of a megabyte of slashes, must leave just the
    // one port after them.
    std::string bigComment = "/*" + std::string(megabyte, 'x') + "*/ // " + std::string(megabyte, '/') +
                             "\nmodule m(input a);";
    EXPECT_EQ(VerilogParser(bigComment).getPorts().size(), 1u);

    std::string manyLineComments;
    while (manyLineComments.size() < megabyte) manyLineComments += "// input fake, /* \n";
    EXPECT_EQ(VerilogParser(manyLineComments + "module m(input a, output b);").getPorts().size(), 2u);

    // Headers that never close, and macros that expand to themselves.
    std::string unclosed;
    while (unclosed.size() < megabyte) unclosed += "module m(input a, ";
    // The header repeats 'module m(input a, ' and never closes, and exactly one error is expected
    // for the whole source.
    EXPECT_EQ(read(unclosed + ";").errors.size(), 1u);
    // `A expands to (`A) without end, so reading the range must end in an error.
    std::string recursive = "`define A (`A)\nmodule m(input [`A:0] a);";
    EXPECT_FALSE(read(recursive).errors.empty());
    // Each level uses the one below twice, so M40 would expand to 2 to the power 40 copies of x.
    // The parse must still finish, with an error.
    std::string doubling = "`define M0 x\n";
    for (int level = 1; level <= 40; ++level)
        doubling += "`define M" + std::to_string(level) + " `M" + std::to_string(level - 1) + " `M" + std::to_string(level - 1) + "\n";
    EXPECT_FALSE(read(doubling + "module m(input [`M40:0] a);").errors.empty());
}

}  // namespace
