#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netlist/SourceText.h"

namespace {

TEST(RemoveCommentsTest, KnowsBothKindsInOnePass) {
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"a // line\nb", "a \nb"},
        {"a /* block\nacross lines */ b", "a   b"},
        // A "//" inside a block comment is comment text, and so is "/*" inside a line comment.
        {"/* x // y */ keep", "  keep"},
        {"keep // x /* y\nnext */ z", "keep \nnext */ z"},
        // A block comment separates tokens.
        {"input/*gap*/a", "input a"},
        {"a /* never closed\ninput b", "a  "},
        {"a //", "a "},
        {"no comments at all", "no comments at all"},
        // Literals are copied as they are: their slashes start no comment.
        {R"(s = "http://x /* y"; // c)", R"(s = "http://x /* y"; )"},
        {R"(s = "quote \" // inside"; t)", R"(s = "quote \" // inside"; t)"},
        {"c = '/'; d = '\\''; /* e */", "c = '/'; d = '\\'';  "},
        // A string left open ends with its line.
        {"s = \"open // x\nb // c", "s = \"open // x\nb "},
        // A Verilog based number is not a character literal.
        {"x = 8'h2F; // c", "x = 8'h2F; "},
    };
    for (const Case& c : cases) EXPECT_EQ(torvex::removeComments(c.source), c.expected) << c.source;
}

TEST(WordsOfTest, SplitsOnEverythingButLettersDigitsAndUnderscores) {
    std::vector<std::string_view> words = torvex::wordsOf("  A0, a_1 =0x5\n+ _b;");
    EXPECT_EQ(words, (std::vector<std::string_view>{"A0", "a_1", "0x5", "_b"}));
    EXPECT_TRUE(torvex::wordsOf(" ,;[] ").empty());
}

}  // namespace
