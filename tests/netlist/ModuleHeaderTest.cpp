/*
 * Checks findModuleHeader against a search with the header pattern on random token strings. Both
 * must agree on whether a header exists and, when one does, on its name, parameter text and port
 * text.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "netlist/ModuleHeader.h"
#include "netlist/Regex.h"

namespace {

// The header scan must find exactly what a search of the header pattern finds.
TEST(ModuleHeaderTest, AgreesWithTheHeaderPatternOnRandomText) {
    // Group 1 is the name, group 3 the text inside an optional #( ... ), and group 4 the port
    // list. Lazy matching ends each list at the earliest ')' that lets the rest match, so nested
    // parentheses are not balanced.
    const torvex::Regex pattern(R"(\bmodule\s+(\w+)\s*(#\s*\(([\s\S]*?)\)\s*)?\s*\(([\s\S]*?)\)\s*;)");
    const char* tokens[] = {"module", "module m", "module x1 ", " ", "\n", "m", "#", "#(", "(", ")", ");", ";",
                            ",", "input a", "_", "endmodule"};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(tokens) - 1);
    std::uniform_int_distribution<int> length(1, 16);
    int found = 0;
    for (int round = 0; round < 100000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += tokens[pick(random)];
        std::optional<torvex::RegexMatch> expected = pattern.search(text);
        std::optional<torvex::ModuleHeader> actual = torvex::findModuleHeader(text);
        // ASSERT rather than EXPECT, because the field checks below dereference both optionals.
        ASSERT_EQ(actual.has_value(), expected.has_value()) << text;
        if (!expected) continue;
        ++found;
        EXPECT_EQ(actual->name, (*expected)[1]) << text;
        EXPECT_EQ(actual->parameters, (*expected)[3]) << text;
        EXPECT_EQ(actual->ports, (*expected)[4]) << text;
    }
    EXPECT_GT(found, 500);  // the token mix must actually produce headers
}

}  // namespace
