#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "netlist/Verilog.h"

using torvex::Port;
using torvex::VerilogParser;

namespace {

std::string describe(const std::vector<Port>& ports) {
    std::string text;
    for (const Port& p : ports) text += p.direction + " " + p.type + " " + std::to_string(p.width) + " " + p.name + "; ";
    return text;
}

std::vector<Port> portsOf(const std::string& source) {
    ::testing::internal::CaptureStderr();  // unmatched declarations are reported there
    std::vector<Port> ports = VerilogParser(source).getPorts();
    ::testing::internal::GetCapturedStderr();
    return ports;
}

TEST(VerilogParserTest, ReadsPortsOfTheModuleHeader) {
    struct Case {
        const char* what;
        std::string source;
        std::vector<Port> expected;
    };
    const Case cases[] = {
        {"directions, net types and widths in declaration order",
         "module m(input wire [7:0] a, output reg y, input clk);",
         {{"input", "wire", 8, "a"}, {"output", "reg", 1, "y"}, {"input", "", 1, "clk"}}},
        {"parameter in a range", "module m #(parameter W = 16) (input [W-1:0] d);", {{"input", "", 16, "d"}}},
        {"parameter values are not evaluated", "module m #(parameter W = 4*4) (input [W-1:0] d);",
         {{"input", "", 4, "d"}}},
        {"a continued name list is not a declaration", "module m(input [7:0] a, b);", {{"input", "", 8, "a"}}},
        {"only the first module counts", "module first(input a); endmodule module second(input b); endmodule",
         {{"input", "", 1, "a"}}},
        {"header spread over lines with inout and logic",
         "\n\nmodule top\n  (\n    inout  logic [31:0] bus,\n    output wire ready\n  )\n  ;\n",
         {{"inout", "logic", 32, "bus"}, {"output", "wire", 1, "ready"}}},
        {"ports in comments are not ports",
         "module m(/* input x, // */ input a, // input y */\n input b /* , input z */);",
         {{"input", "", 1, "a"}, {"input", "", 1, "b"}}},
        {"a comment opener inside a string before the module",
         "`define MSG \"/* not a comment\"\nmodule m(input a, output b);",
         {{"input", "", 1, "a"}, {"output", "", 1, "b"}}},
        {"keywords match whole words", "module m(input reg_a, output register, input wire_x, output logic_y);",
         {{"input", "", 1, "reg_a"}, {"output", "", 1, "register"}, {"input", "", 1, "wire_x"},
          {"output", "", 1, "logic_y"}}},
        {"a name starting with a direction word does not declare a port",
         "module m(input a, input_enable, output y);", {{"input", "", 1, "a"}, {"output", "", 1, "y"}}},
        {"declaration split ignores commas in brackets and parentheses",
         "module m #(parameter W = 8) (input [W-1:0] d, output reg [W*4-1:0] q);",
         {{"input", "", 8, "d"}, {"output", "reg", 32, "q"}}},
        {"parameter list with parentheses inside",
         "module m #(parameter W = 8, X = (2)) (input [W-1:0] d);", {{"input", "", 8, "d"}}},
        {"a header that does not close is skipped for the next", "module a; module b x; module c(input d);",
         {{"input", "", 1, "d"}}},
        {"module must be a whole word", "submodule m(input x); module n(input y);", {{"input", "", 1, "y"}}},
        {"no module", "wire a; assign a = 1;", {}},
        {"an empty port list", "module m();", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(portsOf(c.source)), describe(c.expected)) << c.what;
}

TEST(VerilogParserTest, SplitsPortsByDirectionAndKeepsTheModuleName) {
    VerilogParser parser("module ctrl(input a, output y, inout z, input b);");
    EXPECT_EQ(parser.getModuleName(), "ctrl");
    EXPECT_EQ(describe(parser.getInputs()), describe({{"input", "", 1, "a"}, {"input", "", 1, "b"}}));
    EXPECT_EQ(describe(parser.getOutputs()), describe({{"output", "", 1, "y"}}));
    EXPECT_EQ(describe(parser.getInouts()), describe({{"inout", "", 1, "z"}}));
    EXPECT_TRUE(parser.getErrors().empty());
}

TEST(VerilogParserTest, ReportsWhatItCannotReadOnStandardError) {
    struct Case {
        const char* source;
        const char* expectedStderr;
    };
    const Case cases[] = {
        {"assign x = 1;", "Module not found in the provided code.\n"},
        {"module m(input [7:0] a, b);", "Unmatched declaration:  b\n"},
        {"module m(input a,, output y);", "Unmatched declaration: \n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        VerilogParser parser(c.source);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expectedStderr) << c.source;
        EXPECT_TRUE(parser.getErrors().empty()) << c.source;
    }
}

TEST(VerilogParserTest, ReadsEveryParameterOfTheHeader) {
    VerilogParser parser(
        "module m #(parameter A = 4, B = 8, parameter C = -3, D = 99999999999, E = WIDTH-1, F = 12abc)"
        " (input [A-1:0] x, input [B-1:0] y);");
    const std::unordered_map<std::string, int32_t> expected{{"A", 4}, {"B", 8},  {"C", -3},
                                                            {"D", 0}, {"E", 0}, {"F", 12}};
    EXPECT_EQ(parser.getParameters(), expected);
    EXPECT_EQ(describe(parser.getPorts()), describe({{"input", "", 4, "x"}, {"input", "", 8, "y"}}));
}

TEST(VerilogParserTest, SubstitutesWholeParameterNamesOnly) {
    VerilogParser parser("module m #(parameter W = 2, WIDTH = 16, W2 = 3) (input [WIDTH-1:0] d, input [W2:W] e);");
    EXPECT_EQ(describe(parser.getPorts()), describe({{"input", "", 16, "d"}, {"input", "", 2, "e"}}));
}

TEST(VerilogParserTest, EvaluatesRanges) {
    ::testing::internal::CaptureStderr();
    VerilogParser parser("module m #(parameter W = 16, NEG = -4, BIG = 2147483647) (input a);");
    ::testing::internal::GetCapturedStderr();
    struct Case {
        const char* range;
        int64_t width;
    };
    const Case cases[] = {
        {"[7:0]", 8},
        {"[0:7]", 8},
        {"[5]", 1},
        {"[ W - 1 : 0 ]", 16},
        {"[2*W-1:0]", 32},
        {"[1+2*3:0]", 10},  // strictly left to right: (1 + 2) * 3
        {"[-7/2:0]", 4},    // division truncates toward zero
        {"[NEG:0]", 5},
        {"[0:NEG*2]", 9},
        {"[W--1:0]", 18},
        {"[-2147483648:0]", 2147483649},  // wider than 32 bits
        // Division by zero and results beyond 32 bits count as 0.
        {"[8/0:0]", 1},
        {"[W/0:3]", 4},
        {"[BIG+1:0]", 1},
        {"[65536*65536:7]", 8},
        {"[99999999999:0]", 1},
        {"[BIG+1-5:3]", 4},  // out of range once is out of range for good
    };
    for (const Case& c : cases) EXPECT_EQ(parser.evaluateRange(c.range), c.width) << c.range;
}

TEST(VerilogParserTest, RangeThatCannotBeEvaluatedThrows) {
    VerilogParser parser("module m #(parameter W = 16) (input a);");
    for (const char* range : {"[3%2:0]", "[N-1:0]", "[:0]", "[7:]", "[(W)-1:0]", "[7:0:1]",
                              "[8'd7:0]", "[W<<1:0]", "[7:0-]"}) {
        try {
            parser.evaluateRange(range);
            ADD_FAILURE() << range << " was evaluated";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), std::string("Cannot evaluate range ") + range);
        }
    }
}

TEST(VerilogParserTest, PortWithAnUnreadableRangeIsLeftOutAndReported) {
    ::testing::internal::CaptureStderr();
    VerilogParser parser("module m(input [N-1:0] d, input [3%2:0] e, output y);");
    std::string stderrText = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> expected{"Cannot evaluate range [N-1:0] of port d",
                                      "Cannot evaluate range [3%2:0] of port e"};
    EXPECT_EQ(parser.getErrors(), expected);
    EXPECT_EQ(describe(parser.getPorts()), describe({{"output", "", 1, "y"}}));
    EXPECT_NE(stderrText.find(expected[0]), std::string::npos);
}

// Megabyte-sized sources must be read in one piece, without deep recursion.
TEST(VerilogParserTest, ReadsMegabyteSources) {
    const std::size_t megabyte = 1 << 20;

    std::string longHeader = "module big(\n";
    std::size_t declared = 0;
    while (longHeader.size() < megabyte) {
        longHeader += "  input wire [31:0] port_" + std::to_string(declared++) + ",\n";
    }
    longHeader += "  output y);\nendmodule\n";
    VerilogParser header(longHeader);
    ASSERT_EQ(header.getPorts().size(), declared + 1);
    EXPECT_EQ(header.getInputs().back().name, "port_" + std::to_string(declared - 1));
    EXPECT_EQ(header.getOutputs().back().name, "y");

    std::string bigComment = "/*" + std::string(megabyte, 'x') + "*/ // " + std::string(megabyte, '/') +
                             "\nmodule m(input a);";
    EXPECT_EQ(VerilogParser(bigComment).getPorts().size(), 1u);

    std::string manyLineComments;
    while (manyLineComments.size() < megabyte) manyLineComments += "// input fake, /* \n";
    EXPECT_EQ(VerilogParser(manyLineComments + "module m(input a, output b);").getPorts().size(), 2u);

    // Headers that never close, each one retried by a backtracking search.
    std::string unclosed;
    while (unclosed.size() < megabyte) unclosed += "module m(input a, ";
    std::string unclosedWithParameters;
    while (unclosedWithParameters.size() < megabyte) unclosedWithParameters += "module m #(W) x ";
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(VerilogParser(unclosed + ";").getPorts().empty());
    EXPECT_EQ(VerilogParser(unclosed + "module last(input a);").getModuleName(), "m");
    EXPECT_EQ(VerilogParser(unclosedWithParameters + "module last(input a);").getModuleName(), "last");
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
