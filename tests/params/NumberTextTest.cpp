/*
 * Pins the text forms of numbers and the string-to-number parsers in torvex::number_text against
 * tables of inputs and expected strings. engineering and plain are compared as exact text.
 * parseDouble and parseInt32 return a result that tests false when they refuse the input.
 */
#include <gtest/gtest.h>

#include <limits>

#include "params/NumberText.h"

namespace text = torvex::number_text;

namespace {

TEST(NumberTextTest, EngineeringNotation) {
    struct Case {
        double value;
        const char* text;
    };
    // Whole values print in full with a trailing ".0", even 1e20. Other values get a mantissa with
    // an exponent that is a multiple of three, so 3.3e-7 becomes "330.0e-9", and 1e-13 falls to
    // "0.0".
    const Case cases[] = {
        {4700.0, "4700.0"},
        {-3.0, "-3.0"},
        {0.0, "0.0"},
        {1e20, "100000000000000000000.0"},
        {0.0047, "4.70e-3"},
        {1500.5, "1.50e3"},
        {2.5, "2.50"},
        {0.002, "2.0e-3"},
        {-2.5, "-2.50"},
        {0.15, "0.15"},
        {2.5e6 + 0.5, "2.50e6"},
        {1.25e9 + 0.5, "1.25e9"},
        {1.5e12 + 0.5, "1.50e12"},
        {3.3e-7, "330.0e-9"},
        {4.7e-6, "4.70e-6"},
        {2.2e-12, "2.20e-12"},
        {1e-13, "0.0"},
        // Negative values take the band of their magnitude.
        {-0.0047, "-4.70e-3"},
        {-1500.5, "-1.50e3"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(text::engineering(c.value), c.text) << c.value;
}

TEST(NumberTextTest, PlainNotation) {
    struct Case {
        double value;
        const char* text;
    };
    // Six significant digits as with %g, with ".0" added only to whole results: 123456.7 rounds to
    // "123457" and gets none.
    const Case cases[] = {
        {2.5, "2.5"},       {3.0, "3.0"},       {-7.0, "-7.0"},         {0.1, "0.1"},
        {123456.7, "123457"}, {1234567.5, "1.23457e+06"}, {1.25e-5, "1.25e-05"}, {1.2e-10, "1.2e-10"},
        {-0.000123456789, "-0.000123457"},
    };
    for (const Case& c : cases) EXPECT_EQ(text::plain(c.value), c.text) << c.value;
}

TEST(NumberTextTest, ParsingFollowsTheStandardConversions) {
    EXPECT_EQ(text::parseDouble(" \t1.5e2xyz"), 150.0);
    EXPECT_EQ(text::parseDouble("-0x10"), -16.0);
    // Refusals include overflow to infinity (1e400) and text with no digits, such as ".".
    for (const char* bad : {"", "x1", "1e400", "-1e400", "."}) EXPECT_FALSE(text::parseDouble(bad)) << bad;

    EXPECT_EQ(text::parseInt32("  -7 apples"), -7);
    EXPECT_EQ(text::parseInt32("+2147483647"), 2147483647);
    // Parsing stops at the first character that cannot belong to an integer, so the fraction is
    // cut, not rounded.
    EXPECT_EQ(text::parseInt32("12.9"), 12);
    for (const char* bad : {"", "abc", "2147483648", "-2147483649", "99999999999"}) {
        EXPECT_FALSE(text::parseInt32(bad)) << bad;
    }
}

}  // namespace
