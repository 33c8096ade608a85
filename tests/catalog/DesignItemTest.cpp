/*
 * Checks three catalog behaviours against tables of cases. getDoubleConfig reads a decimal number
 * from an attribute map or falls back to a given default. DesignItem::padPosition turns a pad's
 * offset by the item's orientation and adds the item's position. A copied DesignItem shares no
 * pads or attributes with its original.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "catalog/DesignItem.h"

using torvex::DesignItem;
using torvex::DesignItemPad;
using torvex_algo::getDoubleConfig;

namespace {

// The cases expect the longest leading decimal number after optional whitespace, so trailing text
// is ignored: "20e-3 s" gives 0.02 and "1e" gives 1. Text with no number at its start, infinity,
// NaN and values beyond double range ("1e999", "1e-400") all give the fallback.
TEST(GetDoubleConfigTest, ReadsTheLeadingDecimalNumberOrGivesTheDefault) {
    struct Case {
        const char* text;  // nullptr: attribute absent
        double expected;
    };
    // No case parses to this value, so a wrongly taken fallback cannot pass for a parsed number.
    const double fallback = -7.5;
    const Case cases[] = {
        {nullptr, fallback},
        {"2.5", 2.5},
        {"  \t\n42", 42},
        {"1e-3", 1e-3},
        {"20e-3 s", 20e-3},
        {"-0.25", -0.25},
        {"+3", 3},
        {".5", 0.5},
        {"-.5x", -0.5},
        {"7.", 7},
        {"12abc", 12},
        {"1e", 1},
        {"0x10", 0},  // decimal only: the number is the 0 before the x
        {"", fallback},
        {"   ", fallback},
        {"abc", fallback},
        {"- 1", fallback},
        {"+-1", fallback},
        {"+", fallback},
        {"-", fallback},
        {".", fallback},
        {"inf", fallback},
        {"-infinity", fallback},
        {"nan", fallback},
        {"1e999", fallback},
        {"1e-400", fallback},  // underflows
        {"-1e999", fallback},
    };
    for (const Case& c : cases) {
        // The map always holds a second key, so the lookup has to go by the name "length" and not
        // by the only entry.
        torvex::ItemAttributes attributes{{"other", "3"}};
        if (c.text) attributes["length"] = c.text;
        // The comparison is exact, so a parse such as "1e-3" must round to the same double as the
        // compiler's literal.
        EXPECT_EQ(getDoubleConfig(attributes, "length", fallback), c.expected) << (c.text ? c.text : "(absent)");
    }
}

TEST(DesignItemTest, PadPositionTurnsThePadByTheOrientation) {
    struct Case {
        double angleDegrees;
        double expectedX, expectedY;
    };
    // The first two members act as the pad's offset. At 90 degrees the orientation is i, so
    // (10+2i)·i = −2+10i, and adding (100, 50) gives (98, 60).
    const DesignItemPad pad{10, 2, 0, ""};
    const Case cases[] = {{0, 110, 52}, {90, 98, 60}, {180, 90, 48}, {270, 102, 40}};
    for (const Case& c : cases) {
        DesignItem item;
        item.x = 100;
        item.y = 50;
        item.orientation = std::polar(1.0, c.angleDegrees * std::numbers::pi / 180);
        std::complex<double> at = item.padPosition(pad);
        // std::polar leaves tiny cosine and sine residues at 90 and 270 degrees, so the check uses
        // a tolerance instead of exact equality.
        EXPECT_NEAR(at.real(), c.expectedX, 1e-9) << c.angleDegrees;
        EXPECT_NEAR(at.imag(), c.expectedY, 1e-9) << c.angleDegrees;
    }
}

TEST(DesignItemTest, CopiesAreIndependent) {
    DesignItem item;
    item.spec.pads.push_back({1, 2, 0, "a"});
    item.attributes["Name"] = "R1";
    DesignItem copy = item;
    copy.spec.pads[0].name = "b";
    copy.attributes["Name"] = "R2";
    EXPECT_EQ(item.spec.pads[0].name, "a");
    EXPECT_EQ(item.attributes["Name"], "R1");
    // A default item is not turned: its orientation is 1+0i.
    EXPECT_EQ(DesignItem().orientation, std::complex<double>(1, 0));
}

}  // namespace
