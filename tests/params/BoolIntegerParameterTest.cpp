/*
 * Tests BoolParameter and IntegerParameter: how each takes a number or text, what word it writes
 * to its single register, and how it reads that word back from a register list or one register at
 * a time. Every case starts from a known value, true or 7, so a refused input shows as that value
 * left in place.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "params/BoolParameter.h"
#include "params/IntegerParameter.h"

using torvex::BoolParameter;
using torvex::CheckResult;
using torvex::IntegerParameter;
using torvex::Register;

namespace {

constexpr int32_t kAddress = 0x31;
// The same address as unsigned, the form the Register entries here use.
constexpr uint32_t kOwn = kAddress;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(BoolParameterTest, TextIsTrueFalseOneOrZeroInAnyCase) {
    struct Case {
        const char* text;
        bool accepted;
        bool value;  // after the call, starting from true
    };
    const Case cases[] = {
        {"true", true, true},   {"TRUE", true, true},   {"tRuE", true, true},   {"1", true, true},
        {"false", true, false}, {"FALSE", true, false}, {"0", true, false},     {"yes", false, true},
        {"", false, true},      {" true", false, true}, {"2", false, true},     {"0.0", false, true},
    };
    for (const Case& c : cases) {
        BoolParameter p(kAddress);
        ASSERT_TRUE(p.set(1.0));
        // Text must be true, false, 1 or 0 in any case. Anything else, including a leading space
        // or 0.0, is refused and leaves the earlier true in place.
        EXPECT_EQ(p.set(std::string(c.text)), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(p.getDouble(), c.value ? 1.0 : 0.0) << '"' << c.text << '"';

        BoolParameter checked(kAddress);
        ASSERT_TRUE(checked.set(1.0));
        CheckResult expected = c.accepted ? CheckResult{"", true} : CheckResult{"Value error", false};
        // setAndCheck reports a refusal as "Value error" with false, and a success as an empty
        // message with true.
        EXPECT_EQ(checked.setAndCheck(c.text), expected) << '"' << c.text << '"';
        EXPECT_EQ(checked.getString(), c.value ? "true" : "false") << '"' << c.text << '"';
    }
}

TEST(BoolParameterTest, NumbersAndRegisters) {
    struct Case {
        double x;
        bool value;
    };
    // Only zero, of either sign, is false. NaN and infinity count as true like any other non-zero
    // value, and set accepts them all.
    const Case cases[] = {{0.0, false}, {-0.0, false}, {0.5, true}, {-3.0, true}, {kNaN, true}, {kInf, true}};
    for (const Case& c : cases) {
        BoolParameter p(kAddress);
        EXPECT_TRUE(p.set(c.x)) << c.x;
        EXPECT_EQ(p.generateRegisters(), (std::vector<Register>{{kOwn, c.value ? 1u : 0u}})) << c.x;
    }
    EXPECT_EQ(BoolParameter(kAddress).getUnit(), "");
}

// A boolean reads back the board's word (non-zero is true), not the last
// value written, so design outputs that are never written are reported.
TEST(BoolParameterTest, ReadBackTakesTheBoardsWord) {
    struct Case {
        const char* name;
        std::vector<Register> registers;
        bool value;  // starting from false
    };
    // Only registers at the parameter's own address count. Of several, the last one decides, so 1
    // followed by 0 ends false.
    const Case cases[] = {
        {"one", {{kOwn, 1}}, true},
        {"any non-zero word", {{kOwn, 0x80000000}}, true},
        {"zero", {{kOwn, 0}}, false},
        {"other address", {{kOwn + 1, 1}}, false},
        {"last one wins", {{kOwn, 1}, {kOwn + 1, 0}, {kOwn, 0}}, false},
    };
    for (const Case& c : cases) {
        BoolParameter viaRead(kAddress);
        viaRead.read(c.registers);
        EXPECT_EQ(viaRead.getDouble(), c.value ? 1.0 : 0.0) << c.name;
        BoolParameter viaStream(kAddress);
        // Feeding fastRead each register in turn must agree with read() on the whole list.
        for (const Register& reg : c.registers) viaStream.fastRead(reg);
        EXPECT_EQ(viaStream.getDouble(), c.value ? 1.0 : 0.0) << c.name;
    }
    BoolParameter written(kAddress);
    ASSERT_TRUE(written.set(1.0));
    // The earlier set(1.0) does not survive a read of 0.
    written.read({{kOwn, 0}});
    EXPECT_EQ(written.getString(), "false");
}

TEST(IntegerParameterTest, NumbersAreCutTowardZeroAndClamped) {
    struct Case {
        double x;
        uint32_t value;
    };
    // set(double) accepts any number. It drops the fraction toward zero, then holds the result
    // within 0 .. 0xFFFFFFFF, with NaN going to 0. getDouble and getString then show the same
    // stored word.
    const Case cases[] = {
        {4294967296.0, 0xFFFFFFFF}, {4294967295.0, 0xFFFFFFFF}, {4294967294.9, 4294967294}, {-5.0, 0},
        {-0.5, 0}, {3.9, 3}, {0.0, 0}, {kNaN, 0}, {kInf, 0xFFFFFFFF}, {-kInf, 0}, {1e300, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        IntegerParameter p(kAddress);
        ASSERT_TRUE(p.set(7.0));
        EXPECT_TRUE(p.set(c.x)) << c.x;
        EXPECT_EQ(p.getValue(), c.value) << c.x;
        EXPECT_EQ(p.generateRegisters(), (std::vector<Register>{{kOwn, c.value}})) << c.x;
        EXPECT_EQ(p.getDouble(), static_cast<double>(c.value)) << c.x;
        EXPECT_EQ(p.getString(), std::to_string(c.value)) << c.x;
    }
}

TEST(IntegerParameterTest, TextIsASignedThirtyTwoBitNumber) {
    struct Case {
        const char* text;
        bool accepted;
        uint32_t value;  // after the call, starting from 7
    };
    // Text is read as a signed 32-bit integer after leading spaces, stopping where the number
    // ends, so '  42abc' is 42 and '3.9' is 3. -7 is accepted and then held at 0. Text outside the
    // signed 32-bit range, or with no leading number, is refused and keeps 7.
    const Case cases[] = {
        {"42", true, 42},          {"  42abc", true, 42},    {"-7", true, 0},          {"+2147483647", true, 2147483647},
        {"3.9", true, 3},          {"abc", false, 7},        {"", false, 7},           {"2147483648", false, 7},
        {"-2147483649", false, 7}, {"x12", false, 7},
    };
    for (const Case& c : cases) {
        IntegerParameter p(kAddress);
        ASSERT_TRUE(p.set(7.0));
        EXPECT_EQ(p.set(std::string(c.text)), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(p.getValue(), c.value) << '"' << c.text << '"';

        IntegerParameter checked(kAddress);
        ASSERT_TRUE(checked.set(7.0));
        // Unlike BoolParameter, setAndCheck gives an empty message whether or not the text was
        // accepted; only the flag differs.
        EXPECT_EQ(checked.setAndCheck(c.text), (CheckResult{"", c.accepted})) << '"' << c.text << '"';
        EXPECT_EQ(checked.getValue(), c.value) << '"' << c.text << '"';
    }
}

TEST(IntegerParameterTest, ReadBackTakesTheLastWordOfItsAddress) {
    IntegerParameter p(kAddress);
    // The last word at the parameter's own address wins, the word at kOwn + 1 is ignored, and
    // 0xFFFFFFFF reads back whole as 4294967295.
    p.read({{kOwn, 5}, {kOwn + 1, 9}, {kOwn, 0xFFFFFFFF}});
    EXPECT_EQ(p.getValue(), 0xFFFFFFFFu);
    EXPECT_EQ(p.getString(), "4294967295");
    // fastRead ignores a register at another address and takes one at its own address.
    p.fastRead({kOwn + 1, 3});
    EXPECT_EQ(p.getValue(), 0xFFFFFFFFu);
    p.fastRead({kOwn, 3});
    EXPECT_EQ(p.getDouble(), 3.0);
}

}  // namespace
