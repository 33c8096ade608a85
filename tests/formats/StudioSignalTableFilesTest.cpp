/*
 * Tests the YAML tables behind LogSetup and Configuration, which both hold a top-level signals
 * mapping from name to text. parseAs writes the text to a temporary file and runs the parser
 * chosen by the requested type, so reading cases can check both parsers against the same input.
 * The tests cover how scalars are kept as text, which shapes throw and which give null,
 * block-style writing, round trips of awkward strings, and serializers that refuse the other kind.
 */
#include "formats/StudioSignalTableFiles.h"

#include <gtest/gtest.h>
#include <yaml-cpp/exceptions.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TempDirectory.h"
#include "support/ThrowsContaining.h"

using torvex::Configuration;
using torvex::LogSetup;
using torvex::test::LogCapture;
using torvex::test::TempDirectory;
using torvex::test::throwsContaining;
using Table = std::map<std::string, std::string>;

namespace {

class SignalTableFilesTest : public ::testing::Test {
protected:
    // Parses `text` from a file with the parser of `T`'s kind.
    template <class T>
    std::unique_ptr<T> parseAs(const std::string& text) {
        std::ifstream stream(tmp.write("table.yml", text), std::ios::binary);
        std::unique_ptr<torvex::Resource> resource;
        // Chosen at compile time: LogSetup goes to the log-setup parser, and every other T goes to
        // the configuration parser.
        if constexpr (std::is_same_v<T, LogSetup>) {
            resource = torvex::StudioLogSetupParser().parse(stream, text.size());
        } else {
            resource = torvex::StudioConfigurationParser().parse(stream, text.size());
        }
        if (!resource) return nullptr;
        T* typed = dynamic_cast<T*>(resource.get());
        EXPECT_NE(typed, nullptr) << "the parser produced a resource of another class";
        // Ownership moves from resource to the returned pointer, and releasing first keeps the
        // object from being deleted twice.
        resource.release();
        return std::unique_ptr<T>(typed);
    }

    static std::string text(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

    TempDirectory tmp;
};

TEST_F(SignalTableFilesTest, ReadsSignalsAsText) {
    struct Case {
        std::string text;
        Table expected;
    };
    // Values stay as their written text, so 1.50, True and 0x10 are not converted. An empty value
    // and ~ become the text null, a quoted empty string stays empty, a repeated name keeps its
    // last value, and the key 12 becomes "12". A missing, empty or {} signals entry gives an empty
    // table.
    const Case cases[] = {
        {"", {}},
        {"other: 1\n", {}},
        {"signals:\n", {}},
        {"signals: {}\n", {}},
        {"signals:\n  sig1: value1\n  sig2: value2\n", {{"sig1", "value1"}, {"sig2", "value2"}}},
        {"signals:\n  b: 1.50\n  a: True\n  c: 0x10\n", {{"a", "True"}, {"b", "1.50"}, {"c", "0x10"}}},
        {"signals:\n  empty:\n  tilde: ~\n  quoted: \"\"\n", {{"empty", "null"}, {"quoted", ""}, {"tilde", "null"}}},
        {"signals:\n  twice: first\n  twice: second\n", {{"twice", "second"}}},
        {"signals: {'a b': 'x: y', 12: -3}\n", {{"12", "-3"}, {"a b", "x: y"}}},
    };
    for (const Case& c : cases) {
        auto logSetup = parseAs<LogSetup>(c.text);
        ASSERT_NE(logSetup, nullptr) << c.text;
        EXPECT_EQ(logSetup->signals, c.expected) << c.text;
        EXPECT_TRUE(logSetup->path.segments.empty());
        auto configuration = parseAs<Configuration>(c.text);
        ASSERT_NE(configuration, nullptr) << c.text;
        EXPECT_EQ(configuration->signals, c.expected) << c.text;
    }
}

TEST_F(SignalTableFilesTest, MalformedContentFailsWithAClearMessage) {
    struct Case {
        std::string text, messagePart;
    };
    // Wrong shapes throw a YAML::Exception that names the problem. The cases are a sequence or the
    // scalar on where a mapping belongs, a sequence used as a value or as a key, and a document
    // that is a plain scalar.
    const Case cases[] = {
        {"signals:\n  - a\n  - b\n", "\"signals\" must be a mapping"},
        {"signals: on\n", "\"signals\" must be a mapping"},
        {"signals:\n  a: [1, 2]\n", "the value of signal \"a\" must be a scalar, not a sequence"},
        {"signals:\n  ? [k]\n  : v\n", "a signal name must be a scalar"},
        {"plain text\n", "must be a mapping with \"signals\""},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(throwsContaining<YAML::Exception>([&] { parseAs<Configuration>(c.text); }, c.messagePart))
            << c.text;
    }
}

TEST_F(SignalTableFilesTest, TextThatIsNotYamlGivesNothing) {
    LogCapture capture(torvex::LogLevel::ERROR);
    // Unlike the shape errors above, text that YAML cannot parse gives null and an error line
    // instead of throwing.
    EXPECT_EQ(parseAs<LogSetup>("signals: {a: [\n"), nullptr);
    EXPECT_TRUE(capture.hasLineStarting("ERROR", "Parsing error: ")) << capture.text();
}

TEST_F(SignalTableFilesTest, WritesBlockStyleInNameOrder) {
    struct Case {
        Table signals;
        std::string expected;
    };
    // Names come out sorted, and an empty table is written in flow style. An empty value, the word
    // null and a value containing ': ' are double-quoted, while true and 1 stay plain, and no
    // trailing newline follows.
    const Case cases[] = {
        {{}, "signals: {}"},
        {{{"sig2", "value2"}, {"sig1", "value1"}}, "signals:\n  sig1: value1\n  sig2: value2"},
        {{{"n", "1"}, {"b", "true"}}, "signals:\n  b: true\n  n: 1"},
        {{{"a", ""}, {"b", "null"}, {"c", "x: y"}}, "signals:\n  a: \"\"\n  b: \"null\"\n  c: \"x: y\""},
    };
    torvex::StudioLogSetupSerializer serializer;
    for (const Case& c : cases) {
        LogSetup logSetup;
        logSetup.signals = c.signals;
        EXPECT_EQ(text(serializer.serialize(logSetup)), c.expected);
    }
    EXPECT_EQ(text(torvex::StudioLogSetupSerializer().serialize()), "signals: {}");
    EXPECT_EQ(text(torvex::StudioConfigurationSerializer().serialize()), "signals: {}");
}

TEST_F(SignalTableFilesTest, WrittenTablesReadBackUnchanged) {
    Configuration original;
    // Each value is awkward to write in YAML: leading or trailing spaces, quotes, line breaks,
    // '#', a leading '-', multibyte text or control characters.
    original.signals = {{"plain", "value"}, {"number", "1"}, {"flag", "true"}, {"empty", ""},
                        {"null word", "null"}, {"tilde", "~"}, {"colon", "a: b"}, {"hash", "x #y"},
                        {" padded ", "  spaces  "}, {"quote\"s", "it's"}, {"multi", "line1\nline2"},
                        {"unicode", "\xC2\xB5s"}, {"-", "- dash"},
                        // a control character at the end used to be written plain and lost
                        {"carriage return", "value\r"}, {"lone\r", "\r"}, {"tab", "a\t"},
                        // keys too long to be written "key: value"
                        {std::string(1500, 'n'), "long name"}, {std::string(300, '\x01'), "escaped name"}};
    torvex::StudioConfigurationSerializer serializer;
    // YAML allows implicit keys of at most 1024 characters. Both 1500 plain characters and 300
    // control characters, escaped at four or more characters each, exceed that limit.
    const std::vector<char> written = serializer.serialize(original);

    auto reread = parseAs<Configuration>(text(written));
    ASSERT_NE(reread, nullptr) << text(written);
    EXPECT_EQ(reread->signals, original.signals) << text(written);
    EXPECT_EQ(serializer.serialize(*reread), written) << "writing must be reproducible";
}

TEST_F(SignalTableFilesTest, ASerializerRefusesTheOtherKind) {
    Configuration configuration;
    torvex::StudioLogSetupSerializer serializer;
    // Although both types hold a signals table, each serializer accepts only its own kind, and a
    // plain Resource is refused as well.
    EXPECT_THROW(serializer.serialize(configuration), std::invalid_argument);
    EXPECT_THROW(serializer.serialize(torvex::Resource()), std::invalid_argument);
}

}  // namespace
