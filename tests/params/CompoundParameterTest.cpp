/*
 * Tests the MultiParam compounds Resistance and SinePeriod. Each is made of two elements that
 * write to consecutive registers from the given address. The compound reports the first element's
 * value and text. set, setAndCheck and read act on both elements together, so a value is taken
 * either by every element or by none.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "params/MultiParam.h"

using torvex::CheckResult;
using torvex::MultiParam;
using torvex::QFloatParameter;
using torvex::Register;
using torvex::Resistance;
using torvex::SinePeriod;

namespace {

constexpr int32_t kAddress = 0x20;
constexpr uint32_t kFirst = kAddress;
constexpr uint32_t kSecond = kAddress + 1;
// The step time handed to SinePeriod; it enters both its element limits and its encoding.
constexpr double kStepTime = 1e-8;

TEST(CompoundParameterTest, ElementsEncodeTheirOwnRegisters) {
    struct Case {
        const char* name;
        MultiParam parameter;
        double x;
        std::vector<Register> registers;
        double firstValue;
        double secondValue;
    };
    // Worked: resistance 100 gives 100 · 65535 = 6553500 and 65535 / 100 rounded to 655, which
    // reads back as 65535 / 655 = 100.0534…. Sine period 0.02 gives 0.02 / kStepTime = 2000000
    // steps in the second register and 13493 in the first.
    const Case cases[] = {
        {"resistance", Resistance(kAddress), 100.0, {{kFirst, 6553500}, {kSecond, 655}}, 100.0, 100.05343511450383},
        {"sine period", SinePeriod(kAddress, kStepTime), 0.02, {{kFirst, 13493}, {kSecond, 2000000}},
         4294967295.0 * 2 * std::numbers::pi * kStepTime / 13493, 0.02},
    };
    // Each case is copied because the array is const and set has to change the parameter.
    for (Case c : cases) {
        ASSERT_TRUE(c.parameter.set(c.x)) << c.name;
        EXPECT_EQ(c.parameter.generateRegisters(), c.registers) << c.name;
        EXPECT_DOUBLE_EQ(c.parameter.getDouble(), c.firstValue) << c.name;
        EXPECT_DOUBLE_EQ(c.parameter.getParams().at(1).getDouble(), c.secondValue) << c.name;
        // The compound's text is its first element's text.
        EXPECT_EQ(c.parameter.getString(), c.parameter.getParams().at(0).getString()) << c.name;
    }
}

TEST(CompoundParameterTest, ShapeOfResistanceAndSinePeriod) {
    Resistance r(kAddress);
    EXPECT_EQ(r.getAddress(), kAddress);
    // The compound itself has unit "u" and no options; its elements carry Ohm and S.
    EXPECT_EQ(r.getUnit(), "u");
    EXPECT_FALSE(r.isInverted());
    EXPECT_TRUE(r.getOptions().empty());
    ASSERT_EQ(r.getParams().size(), 2u);
    EXPECT_EQ(r.getParams()[0].getUnit(), "Ohm");
    EXPECT_EQ(r.getParams()[1].getUnit(), "S");
    EXPECT_DOUBLE_EQ(r.getParams()[0].getMax(), 65537.0);
    // The conductance element has a positive minimum and no upper bound, so a resistance of 0 has
    // no valid conductance.
    EXPECT_DOUBLE_EQ(r.getParams()[1].getMin(), 1.5258556235409006e-5);
    EXPECT_EQ(r.getParams()[1].getMax(), std::numeric_limits<double>::infinity());

    SinePeriod s(kAddress, kStepTime);
    // The first element's minimum is 2π · kStepTime, and the second element caps the step-count
    // side at 42.94967295.
    EXPECT_DOUBLE_EQ(s.getParams()[0].getMin(), 2 * std::numbers::pi * kStepTime);
    EXPECT_DOUBLE_EQ(s.getParams()[1].getMax(), 42.94967295);
    for (const QFloatParameter& element : s.getParams()) EXPECT_EQ(element.getDisplayUnit(), "u");

    // The second register wraps with the 32-bit address.
    Resistance top(INT32_MAX);
    ASSERT_TRUE(top.set(1.0));
    std::vector<Register> regs = top.generateRegisters();
    EXPECT_EQ(regs.at(0).address, 0x7FFFFFFFu);
    EXPECT_EQ(regs.at(1).address, 0x80000000u);
}

// A compound value is taken only when every element accepts it; otherwise
// nothing changes, so the board never gets a resistance and a conductance
// that disagree.
TEST(CompoundParameterTest, AValueRefusedByOneElementChangesNothing) {
    struct Case {
        const char* name;
        MultiParam parameter;
        double previous;
        double refused;
        const char* refusedText;
    };
    // Each refused value fails in one element only. 0 has no conductance in range, 70000 is above
    // 65537, 50 is above 42.94967295, and 1e-8 is below 2π · kStepTime.
    const Case cases[] = {
        {"resistance 0: conductance refuses", Resistance(kAddress), 100.0, 0.0, "0"},
        {"resistance 70000: resistance refuses", Resistance(kAddress), 100.0, 70000.0, "70000"},
        {"sine period 50 s: step count refuses", SinePeriod(kAddress, kStepTime), 0.02, 50.0, "50"},
        {"sine period 10 ns: phase step refuses", SinePeriod(kAddress, kStepTime), 0.02, 1e-8, "1e-8"},
    };
    for (Case c : cases) {
        ASSERT_TRUE(c.parameter.set(c.previous)) << c.name;
        const std::vector<Register> before = c.parameter.generateRegisters();
        const double first = c.parameter.getParams()[0].getDouble();
        const double second = c.parameter.getParams()[1].getDouble();
        // Compares the registers and both element values with those taken before the refused call.
        const auto unchanged = [&](const char* step) {
            EXPECT_EQ(c.parameter.generateRegisters(), before) << c.name << " " << step;
            EXPECT_EQ(c.parameter.getParams()[0].getDouble(), first) << c.name << " " << step;
            EXPECT_EQ(c.parameter.getParams()[1].getDouble(), second) << c.name << " " << step;
        };

        EXPECT_FALSE(c.parameter.set(c.refused)) << c.name;
        unchanged("set(double)");
        EXPECT_FALSE(c.parameter.set(std::string(c.refusedText))) << c.name;
        unchanged("set(text)");
        // A refused setAndCheck returns this message with false and, like the two set calls,
        // changes nothing.
        EXPECT_EQ(c.parameter.setAndCheck(c.refusedText), (CheckResult{"Updated to available resolution", false}))
            << c.name;
        unchanged("setAndCheck");
    }
}

TEST(CompoundParameterTest, SetAndCheckSetsEveryElement) {
    Resistance r(kAddress);
    // Text without a number is a format error. A leading space and a trailing unit name are
    // accepted.
    EXPECT_EQ(r.setAndCheck("abc"), (CheckResult{"Format error", false}));
    EXPECT_EQ(r.setAndCheck(" 100 Ohm"), (CheckResult{"", true}));
    EXPECT_EQ(r.generateRegisters(), (std::vector<Register>{{kFirst, 6553500}, {kSecond, 655}}));
    EXPECT_TRUE(r.set(std::string("200")));
    // 200 gives 200 · 65535 = 13107000, and 65535 / 200 = 327.675, rounded to 328.
    EXPECT_EQ(r.generateRegisters(), (std::vector<Register>{{kFirst, 13107000}, {kSecond, 328}}));
}

TEST(CompoundParameterTest, EachElementReadsItsOwnAddress) {
    Resistance r(kAddress);
    ASSERT_TRUE(r.set(100.0));
    // The registers arrive out of order with a stray address between them, and each element picks
    // out its own. The first reads 13107000 / 65535 = 200, and the second reads 65535 / 131.
    r.read({{kSecond, 131}, {kAddress + 7, 1}, {kFirst, 13107000}});
    EXPECT_EQ(r.getDouble(), 200.0);
    EXPECT_DOUBLE_EQ(r.getParams()[1].getDouble(), 65535.0 / 131);

    // A streamed register of the second element leaves the reported value alone.
    r.fastRead({kSecond, 655});
    EXPECT_EQ(r.getDouble(), 200.0);
    EXPECT_EQ(r.generateRegisters(), (std::vector<Register>{{kFirst, 13107000}, {kSecond, 655}}));
    // A register at the first address does change the reported value: 65535 / 65535 = 1.
    r.fastRead({kFirst, 65535});
    EXPECT_EQ(r.getDouble(), 1.0);
}

}  // namespace
