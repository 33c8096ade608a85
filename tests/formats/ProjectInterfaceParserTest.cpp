/*
 * Tests of ProjectInterfaceParser: each case writes YAML text to a temporary file, hands the open
 * stream to parse(), and checks the ProjectInterface it returns, the YAML::Exception it throws, or
 * the lines it logs. Entries sit in the sequence under "translators" and are keyed by name in the
 * resulting signals map. The cases pin down which YAML scalars count as integers and booleans,
 * that the first entry of a name is kept, that bad input fails the whole parse with a message
 * naming the entry, and that unparsable text or a failed stream does not throw.
 */
#include "formats/ProjectInterfaceParser.h"

#include <gtest/gtest.h>
#include <yaml-cpp/exceptions.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TempDirectory.h"
#include "support/ThrowsContaining.h"

using torvex::ProjectInterface;
using torvex::ProjectInterfaceParser;
using torvex::ProjectSignal;
using torvex::test::LogCapture;
using torvex::test::TempDirectory;
using torvex::test::throwsContaining;

namespace {

// Each test gets a fresh temporary directory, so the fixed file name "interface.yml" never carries
// over between tests.
class ProjectInterfaceParserTest : public ::testing::Test {
protected:
    // Parses `text` from a file, the way the loaders hand it over.
    std::unique_ptr<ProjectInterface> parseText(const std::string& text) {
        std::ifstream stream(tmp.write("interface.yml", text), std::ios::binary);
        // The byte count of the text is passed as the size hint that parse() takes with the
        // stream.
        std::unique_ptr<torvex::Resource> resource = parser.parse(stream, text.size());
        // A null result means the parser gave up on its own, as TextThatIsNotYamlGivesNothing
        // expects, so there is nothing to cast.
        if (!resource) return nullptr;
        // parse() returns the base Resource type; the cast checks that the concrete object really
        // is a ProjectInterface.
        auto* interface = dynamic_cast<ProjectInterface*>(resource.get());
        EXPECT_NE(interface, nullptr) << "the parser must produce a ProjectInterface";
        // release() gives up the base pointer's ownership so that only the returned unique_ptr
        // deletes the object.
        resource.release();
        return std::unique_ptr<ProjectInterface>(interface);
    }

    // Builds one sequence element indented to sit under "translators:", always of type Voltage;
    // values are pasted in raw, so callers can pass YAML literals such as "~", "0x20" or a quoted
    // string.
    static std::string entry(const std::string& name, const std::string& address, const std::string& w = "false",
                             const std::string& isPublic = "true", const std::string& defaultValue = "0") {
        return "  - name: " + name + "\n    type: Voltage\n    address: " + address +
               "\n    default_value: " + defaultValue + "\n    w: " + w + "\n    public: " + isPublic + "\n";
    }

    TempDirectory tmp;
    ProjectInterfaceParser parser;
};

TEST_F(ProjectInterfaceParserTest, DocumentsWithoutEntriesGiveAnEmptyInterface) {
    // Null, empty, non-sequence scalar, missing-key and top-level-sequence documents all give an
    // empty interface rather than an error, while a non-empty mapping under "translators" is
    // rejected in the bad-entries test.
    const std::vector<std::string> documents{
        "",
        "# nothing but a comment\n",
        "translators:\n",
        "translators: ~\n",
        "translators: []\n",
        "translators: {}\n",
        "translators: 42\n",
        "other_key: 1\n",
        "- translators\n- more\n",
    };
    for (const std::string& text : documents) {
        std::unique_ptr<ProjectInterface> interface = parseText(text);
        ASSERT_NE(interface, nullptr) << text;
        EXPECT_TRUE(interface->signals.empty()) << text;
        EXPECT_TRUE(interface->path.segments.empty()) << text;
    }
}

TEST_F(ProjectInterfaceParserTest, EntriesFollowTheYamlConversionRules) {
    // Hex "0x20" and octal "040" both read as 32; "yes", "YES", "True", "y", "on" are true and
    // "Off", "n", "false" are false; "~", an empty value and "null" all come out as the text
    // "null"; an unknown key such as "unit" is ignored.
    const std::string text = "translators:\n" +
                             entry("hex", "0x20", "yes", "Off", "1.5e-3") +
                             entry("octal", "040", "YES", "n", "~") +
                             entry("decimal", "32", "True", "ON", "") +
                             "  - name: negative\n    type: DutyCycle\n    address: -7\n    default_value: 0.5\n"
                             "    w: y\n    public: false\n    unit: ignored\n" +
                             entry("\"123\"", "2147483647", "on", "Yes", "null");
    std::unique_ptr<ProjectInterface> interface = parseText(text);
    ASSERT_NE(interface, nullptr);

    // Fields are name, type, default_value, address, w and public; the list is in name order
    // because iterating signals visits names sorted, so the quoted "123" comes first.
    const std::vector<ProjectSignal> expected{
        {"123", "Voltage", "null", 2147483647, true, true},
        {"decimal", "Voltage", "null", 32, true, true},
        {"hex", "Voltage", "1.5e-3", 32, true, false},
        {"negative", "DutyCycle", "0.5", -7, true, false},
        {"octal", "Voltage", "null", 32, true, false},
    };
    std::vector<ProjectSignal> actual;
    // Each map key must equal the name stored in the signal itself.
    for (const auto& [name, signal] : interface->signals) {
        EXPECT_EQ(name, signal.name);
        actual.push_back(signal);
    }
    EXPECT_EQ(actual, expected);
}

TEST_F(ProjectInterfaceParserTest, TheFirstEntryOfANameWins) {
    // The later "vout" with address 40 and w true is dropped, so the map keeps 32 and false.
    std::unique_ptr<ProjectInterface> interface =
        parseText("translators:\n" + entry("vout", "32") + entry("other", "33") + entry("vout", "40", "true"));
    ASSERT_NE(interface, nullptr);
    ASSERT_EQ(interface->signals.size(), 2u);
    EXPECT_EQ(interface->signals.at("vout").address, 32);
    EXPECT_FALSE(interface->signals.at("vout").w);
}

TEST_F(ProjectInterfaceParserTest, BadEntriesFailTheWholeParseWithAClearMessage) {
    struct Case {
        std::string text;
        std::string messagePart;
    };
    // An address must fit a signed 32-bit integer: 2147483647 passes earlier, while 3000000000 and
    // 0x80000000 (2147483648) do not; a quoted or fractional value fails too. "yEs" is refused
    // although "yes", "YES" and "Yes" pass. Entries are counted from 1 and named in the message.
    const Case cases[] = {
        {"translators:\n" + entry("a", "12abc"), "\"address\" must be a 32-bit integer, not \"12abc\""},
        {"translators:\n" + entry("a", "3000000000"), "\"address\" must be a 32-bit integer"},
        {"translators:\n" + entry("a", "0x80000000"), "\"address\" must be a 32-bit integer"},
        {"translators:\n" + entry("a", "\" 32\""), "\"address\" must be a 32-bit integer"},
        {"translators:\n" + entry("a", "1.5"), "\"address\" must be a 32-bit integer"},
        {"translators:\n" + entry("a", "32", "yEs"), "entry 1 (a): \"w\" must be a boolean"},
        {"translators:\n" + entry("a", "32", "false", "1"), "\"public\" must be a boolean"},
        {"translators:\n" + entry("ok", "1") + entry("a", "32", "false", "true", "[1, 2]"),
         "entry 2 (a): \"default_value\" must be a scalar, not a sequence"},
        {"translators:\n  - name: a\n    address: 1\n", "entry 1 (a) has no \"type\""},
        {"translators:\n  - just text\n", "entry 1 must be a mapping"},
        {"translators:\n  vout: 1\n", "\"translators\" must be a sequence"},
        {"just a scalar\n", "must be a mapping with \"translators\""},
        {"translators:\n  - &e {name: a, type: Voltage, address: 1, default_value: 0, w: false, public: true}\n  - *e\n",
         "an interface file: YAML aliases are not allowed in project files"},
    };
    for (const Case& c : cases) {
        // Only a part of the message has to match, so the wording around it may vary.
        EXPECT_TRUE(throwsContaining<YAML::Exception>([&] { parseText(c.text); }, c.messagePart)) << c.text;
    }
}

TEST_F(ProjectInterfaceParserTest, TextThatIsNotYamlGivesNothing) {
    LogCapture capture(torvex::LogLevel::ERROR);
    // The flow sequence is never closed: parse() returns null and logs an ERROR line instead of
    // throwing.
    EXPECT_EQ(parseText("translators: [\n  - name: a\n"), nullptr);
    EXPECT_TRUE(capture.hasLineStarting("ERROR", "Parsing error: ")) << capture.text();
}

// The stream is read to its end and its fail flag set before parsing; the parser logs the bad
// state and still reads the file from its first byte, even with a size hint of 0.
TEST_F(ProjectInterfaceParserTest, AStreamThatAlreadyFailedIsReadFromTheStart) {
    const std::string text = "translators:\n" + entry("vout", "32");
    std::ifstream stream(tmp.write("interface.yml", text), std::ios::binary);
    std::string drained((std::istreambuf_iterator<char>(stream)), {});
    stream.get();  // reading past the end sets the fail flag
    ASSERT_TRUE(stream.fail());

    LogCapture capture(torvex::LogLevel::ERROR);
    std::unique_ptr<torvex::Resource> resource = parser.parse(stream, 0);
    auto* interface = dynamic_cast<ProjectInterface*>(resource.get());
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->signals.size(), 1u);
    EXPECT_TRUE(capture.hasLine("ERROR", "Error with stream state before parsing.")) << capture.text();
}

}  // namespace
