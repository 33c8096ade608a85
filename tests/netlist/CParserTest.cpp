/*
 * Tests CParser, which reads the enumerators of typedef'd enumerations named AnalogInputs,
 * DigitalInputs, AnalogOutputs and DigitalOutputs as 32-bit analog or 1-bit digital input and
 * output ports. One table of source constructs is checked in two ways: against hand-written
 * expected ports, and, when clang is installed, against the enumerators clang's JSON syntax tree
 * gives for the same text. Further tests fix the exact first error for sources that cannot be
 * read, the split by direction, the standard-error report when no ports are found, and that
 * megabyte sources are read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ports/CParser.h"

#include "PortPrinter.h"
#include "support/TempDirectory.h"

using torvex::CParser;
using torvex::Port;

namespace {

// These helpers build the expected ports: analog ports are 32 wide and digital ones 1 wide, with
// direction "input" or "output" and the enumerator as the name.
Port analogIn(const char* name) { return {"input", "", 32, name}; }
Port digitalIn(const char* name) { return {"input", "", 1, name}; }
Port analogOut(const char* name) { return {"output", "", 32, name}; }
Port digitalOut(const char* name) { return {"output", "", 1, name}; }

// One table row. what labels a failure, source is the C text, and expected lists the ports in the
// order they appear in the text.
struct Construct {
    const char* what;
    std::string source;
    std::vector<Port> expected;
};

// Real-world ways of writing port enumerations; each is also valid C.
const Construct Constructs[] = {
    {"the four kinds in text order",
     "typedef enum { A0, A1 } AnalogInputs; typedef enum { DONE } DigitalOutputs;\n"
     "typedef enum { EN } DigitalInputs; typedef enum { DUTY } AnalogOutputs;",
     {analogIn("A0"), analogIn("A1"), digitalOut("DONE"), digitalIn("EN"), analogOut("DUTY")}},
    {"an enumeration before the ports is not swallowed",
     "typedef enum { IDLE, RUN } State;\ntypedef enum { SPEED } AnalogInputs;", {analogIn("SPEED")}},
    {"enumerator values are not ports",
     "#define F(a, b) ((a) + (b))\ntypedef enum {\n  AIN0 = 0,\n  AIN1 = AIN0 + 4,\n  AIN2 = F(0x10, 1),\n} AnalogInputs;",
     {analogIn("AIN0"), analogIn("AIN1"), analogIn("AIN2")}},
    {"comments inside and around",
     "// typedef enum { OLD } AnalogInputs;\ntypedef enum { A0, // first\n /* A9, */ A1 } AnalogInputs;",
     {analogIn("A0"), analogIn("A1")}},
    {"other enumerations and near-miss names are ignored",
     "enum { X } AnalogInputs; typedef enum { Y } AnalogInputsX; typedef enum { Z } analoginputs;", {}},
    {"white space between the parts", "typedef\n  enum\n{\n  TRIP\n}\n  DigitalOutputs\n  ;", {digitalOut("TRIP")}},
    {"a tagged enumeration", "typedef enum inputs_tag { IN_A, IN_B } AnalogInputs;", {analogIn("IN_A"), analogIn("IN_B")}},
    {"attributes on the enumeration and its enumerators",
     "typedef enum __attribute__((packed)) { FAST __attribute__((deprecated)) = 1, SLOW } __attribute__((aligned(4))) "
     "DigitalInputs;",
     {digitalIn("FAST"), digitalIn("SLOW")}},
    {"#if 0 around an old enumeration",
     "#if 0\ntypedef enum { OLD } AnalogInputs;\n#else\ntypedef enum { NEW } AnalogInputs;\n#endif",
     {analogIn("NEW")}},
    {"conditionals inside the enumeration decided from the file's macros",
     "#define HAS_TRIP 1\n#define CHANNELS (2 * 2)\ntypedef enum {\n  OK,\n#if HAS_TRIP && CHANNELS > 3\n  TRIP,\n"
     "#elif defined(NOTHING)\n  NONE,\n#endif\n#ifdef UNDEFINED_HERE\n  HIDDEN,\n#endif\n} DigitalOutputs;",
     {digitalOut("OK"), digitalOut("TRIP")}},
    {"a line comment continued by a backslash",
     "typedef enum { A0, // the old A1 \\\n A1,\n A2 } AnalogInputs;", {analogIn("A0"), analogIn("A2")}},
    {"an include guard, CRLF line ends and a byte order mark",
     "\xEF\xBB\xBF#ifndef BLOCK_H\r\n#define BLOCK_H\r\ntypedef enum {\r\n  V_MEAS,\r\n  I_MEAS\r\n} AnalogInputs;\r\n#endif\r\n",
     {analogIn("V_MEAS"), analogIn("I_MEAS")}},
    // Text that cannot hold ports is passed over in bulk; what follows must read the same.
    {"declarations without ports between and beside the port enumerations",
     "typedef int T; typedef enum { IDLE,\n  RUN } State; typedef enum { A0 } AnalogInputs;\nstatic T my_typedef_count;\n"
     "typedef enum { AnalogInputs_COUNT } Modes; typedef struct { int a; } S; typedef enum { DUTY } AnalogOutputs;",
     {analogIn("A0"), analogOut("DUTY")}},
    {"a port enumeration in a false section among declarations without ports",
     "#if 0\ntypedef enum { IDLE } State; typedef enum { OLD } AnalogInputs;\n#endif\ntypedef enum { NEW } AnalogInputs;",
     {analogIn("NEW")}},
};

// stderr is captured and thrown away, because rows without ports make the parser print its
// no-ports report. Every row must also leave the error list empty.
TEST(CParserTest, ReadsPortEnumerations) {
    for (const Construct& c : Constructs) {
        ::testing::internal::CaptureStderr();
        CParser parser(c.source);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(parser.getPorts(), c.expected) << c.what;
        EXPECT_EQ(parser.getErrors(), std::vector<std::string>()) << c.what;
    }
}

// Enumerators of the port typedefs as clang reads them, in order.
std::vector<Port> clangPorts(const std::string& source, const std::filesystem::path& scratch) {
    // block.c and ast.json are rewritten in the same scratch directory for each construct.
    std::filesystem::path file = scratch / "block.c";
    std::ofstream(file, std::ios::binary) << source;
    // -fsyntax-only with -ast-dump=json prints the whole translation unit as JSON without
    // compiling, and clang's diagnostics are discarded.
    std::string command = "clang -Xclang -ast-dump=json -fsyntax-only " + file.string() + " > " + (scratch / "ast.json").string() + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << source;
    std::ifstream in(scratch / "ast.json");
    nlohmann::json ast = nlohmann::json::parse(in);

    // EnumDecl nodes are keyed by their id, because a typedef refers to its enumeration by that id
    // through ownedTagDecl, not by nesting.
    std::map<std::string, std::vector<std::string>> enumerators;  // by EnumDecl id
    std::vector<std::pair<std::string, std::string>> typedefs;      // name, EnumDecl id
    // This is a recursive walk that carries the name of the nearest enclosing TypedefDecl. A node
    // below it that owns a tag declaration ties that typedef name to the tag's id.
    std::function<void(const nlohmann::json&, const std::string*)> walk = [&](const nlohmann::json& node, const std::string* typedefName) {
        if (node.is_object()) {
            std::string kind = node.value("kind", "");
            if (kind == "EnumDecl") {
                auto& names = enumerators[node["id"].get<std::string>()];
                for (const auto& inner : node.value("inner", nlohmann::json::array()))
                    if (inner.value("kind", "") == "EnumConstantDecl") names.push_back(inner["name"]);
            }
            // The walk descends into a typedef's children with its name and then returns, so the
            // generic recursion below does not visit them a second time with the outer name.
            if (kind == "TypedefDecl") {
                std::string name = node.value("name", "");
                for (const auto& [key, value] : node.items()) walk(value, &name);
                return;
            }
            // A plain "enum { X } AnalogInputs;" declares a variable, not a typedef, so it is
            // never recorded here. This matches the near-miss row that expects no ports.
            if (typedefName && node.contains("ownedTagDecl")) typedefs.emplace_back(*typedefName, node["ownedTagDecl"]["id"]);
        }
        if (node.is_structured())
            for (const auto& [key, value] : node.items()) walk(value, typedefName);
    };
    // typedefs fills in the order the tree lists them, which gives ports in text order, as the
    // expected lists assume.
    walk(ast, nullptr);

    std::vector<Port> ports;
    for (const auto& [name, id] : typedefs) {
        // Only the four exact, case-sensitive names count. "AnalogInputsX" or "analoginputs" fall
        // to the continue below.
        bool input = name == "AnalogInputs" || name == "DigitalInputs";
        bool analog = name == "AnalogInputs" || name == "AnalogOutputs";
        if (!input && name != "AnalogOutputs" && name != "DigitalOutputs") continue;
        for (const std::string& enumerator : enumerators[id]) ports.push_back({input ? "input" : "output", "", analog ? 32 : 1, enumerator});
    }
    return ports;
}

TEST(CParserTest, AgreesWithClangOnEveryConstruct) {
    // The test is skipped rather than failed when clang cannot be run.
    if (std::system("clang --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "clang is not installed";
    const torvex::test::TempDirectory scratch;
    for (const Construct& c : Constructs) {
        ::testing::internal::CaptureStderr();
        CParser parser(c.source);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(parser.getPorts(), clangPorts(c.source, scratch.path())) << c.what;
    }
}

// What cannot be read as the compiler would is an error naming file, line and text.
TEST(CParserTest, WhatCannotBeReadIsAnError) {
    // Each case holds a source and the exact first error, which includes the file name "b.c"
    // passed to the parser and a 1-based line number.
    struct Case {
        std::string source;
        std::string error;
    };
    // Worked line numbers: an unclosed "#if 1" is reported on the text's last line. For example,
    // "...\n#if 1\nint b;\n\n" has seven lines, so it gives b.c:7. An undecidable #if is reported
    // on the enumeration's line, which can be before or after the directive.
    const Case cases[] = {
        {"#define PORTS(X) X(A0) X(A1)\n#define AS_ENUM(n) n,\ntypedef enum { PORTS(AS_ENUM) } AnalogInputs;",
         "b.c:3: cannot read 'PORTS (': a macro of this file would replace it (port enumeration AnalogInputs)"},
        {"#define A0 SPEED\ntypedef enum { A0 } AnalogInputs;",
         "b.c:2: cannot read 'A0 }': a macro of this file would replace it (port enumeration AnalogInputs)"},
        {"typedef enum {\n  A0,\n#if __has_attribute(packed)\n  A1,\n#endif\n} AnalogInputs;",
         "b.c:1: cannot decide '#if __has_attribute(packed)' in or around the port enumeration AnalogInputs"},
        {"#if sizeof(int) == 4\ntypedef enum { A0 } AnalogInputs;\n#endif",
         "b.c:2: cannot decide '#if sizeof(int) == 4' in or around the port enumeration AnalogInputs"},
        {"typedef enum { A0, \"x\" } AnalogInputs;",
         "b.c:1: cannot read '\"x\"': an enumerator name expected (port enumeration AnalogInputs)"},
        {"typedef enum { A0 /* old\n } AnalogInputs;", "b.c:1: a comment is not closed"},
        {"typedef enum { A0, } AnalogInputs;\nchar c = 'x", "b.c:2: a character literal is not closed"},
        {"#if 1\ntypedef enum { A0 } AnalogInputs;", "b.c:2: '#if 1' without #endif"},
        {"#endif\ntypedef enum { A0 } AnalogInputs;", "b.c:1: #endif without #if"},
        {"typedef enum { A0, A1", "b.c:1: the enumeration is not closed"},
        // Lines passed over in bulk still count.
        {"typedef enum { IDLE,\n RUN } State;\ntypedef int T;\n\n\ntypedef enum { A0, \"x\" } AnalogInputs;",
         "b.c:6: cannot read '\"x\"': an enumerator name expected (port enumeration AnalogInputs)"},
        {"int a;\nint b;\nint c;\ntypedef enum { A0, A1", "b.c:4: the enumeration is not closed"},
        {"typedef enum { IDLE ] } State;\ntypedef enum { A0 } AnalogInputs;", "b.c:1: the enumeration is not closed"},
        {"typedef enum { IDLE } State;\nint a;\n\n#if 1\nint b;\n\n", "b.c:7: '#if 1' without #endif"},
    };
    // Only the first error is compared. ASSERT stops this test at a source that yields no error,
    // before front() is called on an empty list.
    for (const Case& c : cases) {
        CParser parser(c.source, "b.c");
        ASSERT_FALSE(parser.getErrors().empty()) << c.source;
        EXPECT_EQ(parser.getErrors().front(), c.error) << c.source;
    }
}

// getInputs and getOutputs keep the declaration order within each direction.
TEST(CParserTest, SplitsPortsByDirection) {
    CParser parser("typedef enum { A0, A1 } AnalogInputs; typedef enum { DONE } DigitalOutputs;");
    EXPECT_EQ(parser.getInputs(), (std::vector<Port>{analogIn("A0"), analogIn("A1")}));
    EXPECT_EQ(parser.getOutputs(), (std::vector<Port>{digitalOut("DONE")}));
}

// With no port enumeration at all, the parser writes exactly this line to stderr and still returns
// an empty port list.
TEST(CParserTest, SourceWithoutPortsIsReportedOnStandardError) {
    ::testing::internal::CaptureStderr();
    CParser parser("int main(void) { return 0; }");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "No valid enum port declarations found in the provided code.\n");
    EXPECT_TRUE(parser.getPorts().empty());
}

// megabyte is 1 << 20 = 1048576 bytes. Each input below grows to at least that size before a port
// enumeration is appended or checked.
TEST(CParserTest, ReadsMegabyteSources) {
    const std::size_t megabyte = 1 << 20;

    std::string hugeEnum = "typedef enum {\n";
    std::size_t count = 0;
    // count ends as the number of enumerators written, so the last one is SIGNAL_(count - 1). Each
    // enumerator has an explicit value that the parser must skip.
    for (; hugeEnum.size() < megabyte; ++count)
        hugeEnum += "  SIGNAL_" + std::to_string(count) + " = " + std::to_string(2 * count) + ",\n";
    hugeEnum += "} AnalogInputs;\n";
    CParser big(hugeEnum);
    ASSERT_EQ(big.getInputs().size(), count);
    EXPECT_EQ(big.getInputs().back().name, "SIGNAL_" + std::to_string(count - 1));

    std::string bigComment = "/*" + std::string(megabyte, '*') + "*/\ntypedef enum { A0 } AnalogInputs;";
    EXPECT_EQ(CParser(bigComment).getPorts().size(), 1u);

    std::string manyEnums;
    while (manyEnums.size() < megabyte) manyEnums += "typedef enum { IDLE, RUN } State;\n";
    EXPECT_EQ(CParser(manyEnums + "typedef enum { DONE } DigitalOutputs;").getPorts().size(), 1u);

    // Text the reader passes over in bulk, where looking again at every token would be quadratic.
    std::string typedefsWithoutEnd, longLine;
    while (typedefsWithoutEnd.size() < megabyte) typedefsWithoutEnd += "typedef ";
    while (longLine.size() < megabyte) longLine += "x = y ";
    // A megabyte of unterminated "typedef " words, or of "x = y " with no semicolon, ends at the
    // ";" just before the port enumeration. That enumeration must still be found.
    for (const std::string& before : {typedefsWithoutEnd, longLine})
        EXPECT_EQ(CParser(before + ";typedef enum { A0 } AnalogInputs;").getPorts().size(), 1u);

    // A single megabyte-long line made of '#' characters must produce no error, and the
    // enumeration on the next line is read normally.
    std::string oneLine(megabyte, '#');
    EXPECT_TRUE(CParser(oneLine + "\ntypedef enum { A0 } AnalogInputs;").getErrors().empty());
}

}  // namespace
