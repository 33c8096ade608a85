#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netlist/CParser.h"

using torvex::CParser;
using torvex::Port;

namespace {

std::string describe(const std::vector<Port>& ports) {
    std::string text;
    for (const Port& p : ports) text += p.direction + " " + std::to_string(p.width) + " " + p.name + "; ";
    return text;
}

TEST(CParserTest, ReadsPortEnumerations) {
    struct Case {
        const char* what;
        std::string source;
        std::vector<Port> expected;
    };
    const Case cases[] = {
        {"the four kinds in text order",
         "typedef enum { A0, A1 } AnalogInputs; typedef enum { DONE } DigitalOutputs;\n"
         "typedef enum { EN } DigitalInputs; typedef enum { DUTY } AnalogOutputs;",
         {{"input", "", 32, "A0"}, {"input", "", 32, "A1"}, {"output", "", 1, "DONE"}, {"input", "", 1, "EN"},
          {"output", "", 32, "DUTY"}}},
        {"an enumeration before the ports is not swallowed",
         "typedef enum { IDLE, RUN } State;\ntypedef enum { SPEED } AnalogInputs;", {{"input", "", 32, "SPEED"}}},
        {"enumerator values are not ports",
         "typedef enum {\n  AIN0 = 0,\n  AIN1 = AIN0 + 4,\n  AIN2 = 0x10,\n} AnalogInputs;",
         {{"input", "", 32, "AIN0"}, {"input", "", 32, "AIN1"}, {"input", "", 32, "AIN2"}}},
        {"comments inside and around",
         "// typedef enum { OLD } AnalogInputs;\ntypedef enum { A0, // first\n /* A9, */ A1 } AnalogInputs;",
         {{"input", "", 32, "A0"}, {"input", "", 32, "A1"}}},
        {"other enumerations and near-miss names are ignored",
         "enum { X } AnalogInputs; typedef enum { Y } AnalogInputsX; typedef enum { Z } analoginputs;", {}},
        {"white space between the parts",
         "typedef\n  enum\n{\n  TRIP\n}\n  DigitalOutputs\n  ;", {{"output", "", 1, "TRIP"}}},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        CParser parser(c.source);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(describe(parser.getPorts()), describe(c.expected)) << c.what;
        EXPECT_TRUE(parser.getErrors().empty()) << c.what;
    }
}

TEST(CParserTest, SplitsPortsByDirection) {
    CParser parser("typedef enum { A0, A1 } AnalogInputs; typedef enum { DONE } DigitalOutputs;");
    EXPECT_EQ(describe(parser.getInputs()), describe({{"input", "", 32, "A0"}, {"input", "", 32, "A1"}}));
    EXPECT_EQ(describe(parser.getOutputs()), describe({{"output", "", 1, "DONE"}}));
}

TEST(CParserTest, SourceWithoutPortsIsReportedOnStandardError) {
    ::testing::internal::CaptureStderr();
    CParser parser("int main(void) { return 0; }");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "No valid enum port declarations found in the provided code.\n");
    EXPECT_TRUE(parser.getPorts().empty());
}

TEST(CParserTest, ReadsMegabyteSources) {
    const std::size_t megabyte = 1 << 20;

    std::string hugeEnum = "typedef enum {\n";
    std::size_t count = 0;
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
}

}  // namespace
