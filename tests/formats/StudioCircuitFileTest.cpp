/*
 * Tests of reading and writing circuit files. StudioCircuitParser turns YAML into a Circuit
 * through a CircuitItemFactory built on the catalog and a loader that serves block sources from
 * the fixture's in-memory map, while StudioCircuitSerializer and design_file::writeDocument turn a
 * Circuit back into bytes. Items are keyed by their Name attribute or, when unnamed, by a
 * generated "Type#n" key. The cases cover attribute and orientation parsing, errors that name the
 * offending widget, refusal of YAML aliases, replacement of same-named items, block ports read
 * from source, byte-exact round trips, agreement of the fast writer with the YAML emitter, and the
 * exact written layout.
 */
#include "formats/StudioCircuitFile.h"

#include <gtest/gtest.h>
#include <yaml-cpp/exceptions.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/CircuitItemsSpec.h"
#include "formats/DesignFiles.h"
#include "netlist/GeneratedCircuits.h"
#include "project/Monitor.h"
#include "support/LogCapture.h"
#include "support/ThrowsContaining.h"

using torvex::Circuit;
using torvex::CircuitItem;
using torvex::StudioCircuitParser;
using torvex::StudioCircuitSerializer;
using torvex::test::LogCapture;
using torvex::test::throwsContaining;

namespace {

// Serializers return bytes; turning them into a string lets failures print the document.
std::string text(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A user block with one 32-bit input and one 32-bit output.
const char* const kGainBlock =
    "module gain(input [31:0] u, output [31:0] y,\n"
    "  input clk, input prop, input phy_clk, input phy_update, input [31:0] dt, input reset);\n"
    "endmodule\n";

class StudioCircuitFileTest : public ::testing::Test {
protected:
    // The circuit name defaults to "main" and appears in alias errors and in the replacement
    // warning.
    std::unique_ptr<Circuit> parse(const std::string& yaml, const std::string& circuitName = "main") {
        std::istringstream stream(yaml);
        return StudioCircuitParser(factory, circuitName).parseStream(stream);
    }

    // Only "gain.v" is known; any other path makes the loader throw "Failed to open file: " plus
    // the path, which the parser stores as the item's error rather than failing the parse.
    std::map<std::string, std::string> sources{{"gain.v", kGainBlock}};
    torvex::CircuitItemsSpec catalog;
    torvex::CircuitItemFactory factory{catalog, [this](const std::string& path) {
                                           auto source = sources.find(path);
                                           if (source == sources.end()) throw std::runtime_error("Failed to open file: " + path);
                                           return source->second;
                                       }};
};

TEST_F(StudioCircuitFileTest, ReadsItemsWithPositionOrientationAndAttributes) {
    // Attribute values are kept as their raw text: an empty "Note" and the sequence "Listed" both
    // become "". "-2.5e1" reads as -25 and "0.000000+-1.000000j" as (0, -1).
    auto circuit = parse(
        "is_main: true\n"
        "widgets:\n"
        "  - type_: Resistor\n"
        "    x: 40\n"
        "    y: -2.5e1\n"
        "    attributes:\n"
        "      orient: 0.000000+-1.000000j\n"
        "      Name: R1\n"
        "      ShowValue: true\n"
        "      Resistance: 4.7e3\n"
        "      Note:\n"
        "      Listed: [1, 2]\n"
        "  - type_: Wire\n"
        "    x: 0\n"
        "    y: 0\n"
        "    attributes: {orient: (1+0j), length: 30}\n"
        "  - type_: Ground\n"
        "    x: 1\n"
        "    y: 2\n"
        "    attributes: {orient: 1.0+0.0j, Name: ''}\n");
    ASSERT_NE(circuit, nullptr);
    EXPECT_TRUE(circuit->isMain);
    EXPECT_TRUE(circuit->path.segments.empty());
    ASSERT_EQ(circuit->items.size(), 3u);

    // The stored attributes include the original orient text alongside the parsed orientation.
    const CircuitItem& r1 = circuit->items.at("R1");
    EXPECT_EQ(r1.spec.typeName, "Resistor");
    EXPECT_EQ(r1.x, 40);
    EXPECT_EQ(r1.y, -25);
    EXPECT_EQ(r1.orientation, std::complex<double>(0, -1));
    EXPECT_EQ(r1.attributes, (torvex::ItemAttributes{{"orient", "0.000000+-1.000000j"}, {"Name", "R1"},
                                                     {"ShowValue", "true"}, {"Resistance", "4.7e3"},
                                                     {"Note", ""}, {"Listed", ""}}));

    // The wire has no Name in the file, so it is keyed "Wire#1"; its length of 30 sets the spec
    // width and gives it two pads.
    const CircuitItem& wire = circuit->items.at("Wire#1");
    EXPECT_EQ(wire.attributes.at("Name"), "") << "every circuit item gets a name, empty for a wire";
    EXPECT_EQ(wire.spec.pads.size(), 2u) << "the wire's spec is updated";
    EXPECT_EQ(wire.spec.width, 30);
    EXPECT_EQ(circuit->items.at("Ground#1").x, 1);
}

TEST_F(StudioCircuitFileTest, DocumentsWithoutItems) {
    struct Case {
        std::string yaml;
        bool isMain;
    };
    // is_main accepts YAML booleans such as "Off" and "YES"; when absent, or in an empty document,
    // it is false.
    const Case cases[] = {
        {"is_main: true\n", true}, {"is_main: Off\nwidgets: []\n", false}, {"widgets:\n", false}, {"", false},
        {"is_main: YES\nother: 1\n", true},
    };
    for (const Case& c : cases) {
        LogCapture capture(torvex::LogLevel::DEBUG);
        auto circuit = parse(c.yaml);
        ASSERT_NE(circuit, nullptr) << c.yaml;
        EXPECT_EQ(circuit->isMain, c.isMain) << c.yaml;
        EXPECT_TRUE(circuit->items.empty()) << c.yaml;
        // Capturing at DEBUG shows these documents log nothing at all.
        EXPECT_EQ(capture.text(), "") << c.yaml;
    }
}

TEST_F(StudioCircuitFileTest, OrientationIsSearchedForInTheText) {
    struct Case {
        std::string orient;
        bool valid;
        std::complex<double> value;
    };
    // A value of the form real "+" imaginary "j" is found anywhere in the text, with or without
    // parentheses; a minus between the parts, a missing real part, a trailing decimal point and an
    // empty text are all rejected.
    const Case cases[] = {
        {"1.000000+0.000000j", true, {1, 0}},
        {"(1+0j)", true, {1, 0}},
        {"-0.707107+0.707107j", true, {-0.707107, 0.707107}},
        {"turned 0+-1j here", true, {0, -1}},
        {"1-0j", false, {}},
        {"1j", false, {}},
        {"1.+0j", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // The orient text is single-quoted so YAML keeps it a string, even when empty or full of
        // spaces.
        const std::string yaml = "widgets: [{type_: Ground, x: 0, y: 0, attributes: {orient: '" + c.orient + "'}}]";
        if (c.valid) {
            auto circuit = parse(yaml);
            ASSERT_NE(circuit, nullptr) << c.orient;
            EXPECT_EQ(circuit->items.at("Ground#1").orientation, c.value) << c.orient;
        } else {
            EXPECT_TRUE(throwsContaining<std::runtime_error>([&] { parse(yaml); }, "Invalid format for complex number."))
                << c.orient;
        }
    }
}

TEST_F(StudioCircuitFileTest, MalformedItemsThrowNamingWhatIsWrong) {
    struct Case {
        std::string yaml, messagePart;
    };
    // Widgets are counted from 1, and the message adds the type once it is known.
    const Case cases[] = {
        {"widgets: [{x: 0, y: 0, attributes: {orient: 1+0j}}]", "widget 1 has no \"type_\""},
        {"widgets: [{type_: Ground, y: 0, attributes: {orient: 1+0j}}]", "widget 1 (Ground) has no \"x\""},
        {"widgets: [{type_: Ground, x: 0, y: ten, attributes: {orient: 1+0j}}]",
         "widget 1 (Ground): \"y\" must be a number"},
        {"widgets: [{type_: Ground, x: 0, y: 0}]", "widget 1 (Ground) has no \"attributes\""},
        {"widgets: [{type_: Ground, x: 0, y: 0, attributes: 5}]", "\"attributes\" must be a mapping"},
        {"widgets: [{type_: Ground, x: 0, y: 0, attributes: {Name: g}}]", "widget 1 (Ground) has no \"orient\""},
        {"widgets: [{type_: Ground, x: 0, y: 0, attributes: {orient: 1+0j}}, 7]", "widget 2 must be a mapping"},
        {"widgets: {a: 1}", "\"widgets\" must be a sequence"},
        {"is_main: maybe", "\"is_main\" must be a boolean"},
        {"just text", "a circuit file must be a mapping"},
        {"widgets: [{type_: Resistr, x: 0, y: 0, attributes: {orient: 1+0j}}]", "Unknown circuit item type \"Resistr\""},
        {"widgets: [&g {type_: Ground, x: 0, y: 0, attributes: {orient: 1+0j}}, *g]",
         "circuit \"main\": YAML aliases are not allowed in project files"},
        // A DEL inside quotes is taken by the YAML library only, which reads such files.
        {"widgets: [{type_: Ground, x: 0, y: 0, attributes: {orient: 1+0j, a: &n \"\x7f\"}}, {x: *n}]",
         "circuit \"main\": YAML aliases are not allowed in project files"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(throwsContaining<std::exception>([&] { parse(c.yaml); }, c.messagePart)) << c.yaml;
    }
}

// Two separate cases, each with its own capture: unclosed flow text gives null with an ERROR line,
// and a stream whose failbit is set beforehand is still parsed from its start.
TEST_F(StudioCircuitFileTest, TextThatIsNotYamlGivesNothingAndAFailedStreamIsReadFromTheStart) {
    {
        LogCapture capture(torvex::LogLevel::ERROR);
        EXPECT_EQ(parse("widgets: [\n"), nullptr);
        EXPECT_TRUE(capture.hasLineStarting("ERROR", "Parsing error: ")) << capture.text();
    }
    LogCapture capture(torvex::LogLevel::ERROR);
    std::istringstream stream("is_main: true\n");
    stream.setstate(std::ios::failbit);
    // The parser here is built without a circuit name, so its default is used.
    auto circuit = StudioCircuitParser(factory).parseStream(stream);
    ASSERT_NE(circuit, nullptr);
    EXPECT_TRUE(circuit->isMain);
    EXPECT_TRUE(capture.hasLine("ERROR", "Error with stream state before parsing.")) << capture.text();
}

TEST_F(StudioCircuitFileTest, AliasesAreRefusedWhereverTheyStand) {
    // One long anchor referenced over and over would be copied out every time.
    std::string manyReferences = "is_main: true\nwidgets:\n  - type_: Resistor\n    attributes: {Name: &big \"" +
                                 std::string(1 << 16, 'x') + "\"}\n";
    for (int i = 0; i < 300; ++i) manyReferences += "  - type_: Resistor\n    attributes: {Name: *big}\n";
    // Aliases are refused as widget attributes, as the value of "widgets", through a "<<" merge
    // key and as a mapping key.
    const std::string cases[] = {
        manyReferences,
        "is_main: &t true\nwidgets: *t\n",
        "base: &b {type_: Resistor}\nwidgets:\n  - <<: *b\n    x: 1\n",
        "? &k key\n: 1\n*k : 2\n",
    };
    for (const std::string& yaml : cases) {
        SCOPED_TRACE(yaml.substr(0, 60));
        EXPECT_TRUE(throwsContaining<std::exception>([&] { parse(yaml); },
                                                     "circuit \"main\": YAML aliases are not allowed in project files"));
    }
    // The refusal is of references, so an anchor that nothing refers to still parses.
    EXPECT_NE(parse("is_main: &only true\n"), nullptr) << "an anchor alone is harmless";
}

TEST_F(StudioCircuitFileTest, ItemsOfOneNameReplaceEachOtherVisiblyUnnamedOnesNever) {
    LogCapture capture(torvex::LogLevel::WARNING);
    // Parsed under the name "power", which the warning names.
    auto circuit = parse(
        "widgets:\n"
        "  - {type_: Resistor, x: 1, y: 0, attributes: {orient: 1+0j, Name: R1}}\n"
        "  - {type_: Capacitor, x: 2, y: 0, attributes: {orient: 1+0j, Name: R1}}\n"
        "  - {type_: Ground, x: 3, y: 0, attributes: {orient: 1+0j}}\n"
        "  - {type_: Ground, x: 4, y: 0, attributes: {orient: 1+0j}}\n",
        "power");
    ASSERT_NE(circuit, nullptr);
    // Three keys remain: the Capacitor named R1 replaces the Resistor with one WARNING, while the
    // two unnamed Grounds get "Ground#1" and "Ground#2" in file order and no warning.
    ASSERT_EQ(circuit->items.size(), 3u);
    EXPECT_EQ(circuit->items.at("R1").spec.typeName, "Capacitor");
    EXPECT_EQ(circuit->items.at("Ground#1").x, 3);
    EXPECT_EQ(circuit->items.at("Ground#2").x, 4);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "[WARNING] Item \"R1\" of circuit \"power\" replaces an earlier item of the same name"}));
}

TEST_F(StudioCircuitFileTest, BlocksGetTheirPortsFromTheirSource) {
    auto circuit = parse(
        "widgets:\n"
        "  - {type_: Block, x: 0, y: 0, attributes: {orient: 1+0j, Name: G1, FileName: gain.v}}\n"
        "  - {type_: Block, x: 0, y: 0, attributes: {orient: 1+0j, Name: G2, FileName: missing.v}}\n"
        "  - {type_: HierarchicalSheet, x: 0, y: 0, attributes: {orient: 1+0j, Name: S1, HierarchicalSheet: f}}\n");
    ASSERT_NE(circuit, nullptr);
    const CircuitItem& good = circuit->items.at("G1");
    EXPECT_EQ(good.error, "");
    // Of the eight ports of "gain", only u and y become pads; clk, prop, phy_clk, phy_update, dt
    // and reset do not.
    ASSERT_EQ(good.spec.pads.size(), 2u);
    EXPECT_EQ(good.spec.pads[0].name, "u");
    // A block whose source cannot be loaded still appears, carrying the loader's message as its
    // error.
    EXPECT_EQ(circuit->items.at("G2").error, "Failed to open file: missing.v");
    EXPECT_TRUE(circuit->items.at("S1").spec.pads.empty()) << "sheets get pins once the project is assembled";
}

// Items of every kind of name and position, written, read and written again.
TEST_F(StudioCircuitFileTest, WrittenCircuitsReadBackTheSame) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Circuit original;
    original.isMain = true;
    // Builds each item from the factory's defaults, then overrides position, orientation and
    // attributes; try_emplace gives unnamed items an empty Name, matching what the parser sets on
    // reading.
    auto add = [&](const char* type, double x, double y, std::complex<double> orientation,
                   torvex::ItemAttributes attributes) {
        std::unique_ptr<CircuitItem> item = factory.createItem(type);
        item->x = x;
        item->y = y;
        item->orientation = orientation;
        for (auto& [key, value] : attributes) item->attributes[key] = value;
        item->attributes.try_emplace("Name");
        original.addItem(std::move(*item));
    };
    // Positions cover a non-terminating fraction, 1e-300, 5e307, NaN, both infinities and -0.0;
    // attribute texts and keys cover colons, YAML keywords, quotes, line breaks, edge spaces, "#",
    // non-ASCII, control bytes and a 1100-byte key.
    add("Resistor", 0.1, -1.0 / 3.0, {0.70710678118654757, 0.70710678118654746},
        {{"Name", "R1"}, {"Resistance", "4.7e3"}, {"ShowValue", "true"}});
    add("Resistor", 1e-300, 5e307, {-1, 0},
        {{"Name", "R2"}, {"Resistance", ""}, {"Odd key: with colon", "null"}, {"tilde", "~"}, {"quoted", "'x' \"y\""},
         {"multi", "a\nb"}, {"lead", " spaced "}, {"hash", "#1"}, {"unicode", "\xCE\xA9"}, {"return", "ends\r"},
         {"control", "\x01\x7F\t"}, {std::string(1100, 'k'), "a key longer than readers take plain"}});
    add("Label", nan, inf, {0, 1}, {{"Net", "vout"}});
    add("Label", -inf, -0.0, {0, -1}, {{"Net", "true"}});
    // Twelve unnamed wires take generated keys through Wire#12, so the named "Wire#3" must not be
    // confused with one of them.
    for (int i = 0; i < 12; ++i) add("Wire", i * 10.0, 0.5, {1, 0}, {{"length", std::to_string(10 + i)}});
    add("Resistor", 3, 4, {1, 0}, {{"Name", "Wire#3"}});  // a name shaped like a generated key

    StudioCircuitSerializer serializer;
    const std::vector<char> written = serializer.serialize(original);
    auto reread = parse(text(written));
    ASSERT_NE(reread, nullptr) << text(written);
    EXPECT_TRUE(reread->isMain);
    ASSERT_EQ(reread->items.size(), original.items.size()) << text(written);
    for (const auto& [key, item] : original.items) {
        ASSERT_TRUE(reread->items.contains(key)) << key << "\n" << text(written);
        const CircuitItem& back = reread->items.at(key);
        EXPECT_EQ(back.spec.typeName, item.spec.typeName) << key;
        // NaN never equals itself, so it is checked by kind instead.
        if (std::isnan(item.x)) {
            EXPECT_TRUE(std::isnan(back.x)) << key;
        } else {
            EXPECT_EQ(back.x, item.x) << key;
        }
        EXPECT_EQ(back.y, item.y) << key;
        // -0.0 equals 0.0 under ==, so the sign bit is compared on its own.
        EXPECT_EQ(std::signbit(back.y), std::signbit(item.y)) << key;
        // Orientation is written with six decimals, as the layout test shows, so each part may be
        // off by up to half of 1e-6.
        EXPECT_NEAR(back.orientation.real(), item.orientation.real(), 5e-7) << key;
        EXPECT_NEAR(back.orientation.imag(), item.orientation.imag(), 5e-7) << key;
        torvex::ItemAttributes expected = item.attributes;
        // The orient text is rewritten from the orientation on output, so the reread text stands
        // in for the original one.
        expected["orient"] = back.attributes.at("orient");
        EXPECT_EQ(back.attributes, expected) << key;
    }
    // Writing the reread circuit must give the very same bytes as the first write.
    EXPECT_EQ(text(serializer.serialize(*reread)), text(written)) << "writing must be reproducible";
}

// The fast writer against the YAML library's emitter on random circuits and
// on attribute texts that need quoting or escapes.
TEST_F(StudioCircuitFileTest, WriterGivesTheEmittersBytes) {
    torvex::test::ProjectFixture project;
    torvex::test::RandomCircuits(5).draw(project, 60);
    {
        torvex::test::CircuitEditor main = project.circuit("main");
        // Adds an unnamed resistor at 1e-300, -0.0 with attribute texts that need quoting or
        // escapes, including an empty key and a key starting with "- ".
        main.place("Resistor", "", 1e-300, -0.0, {0.6, -0.8},
                   {{"Resistance", ""}, {"Odd key: with colon", "null"}, {"tilde", "~"}, {"quoted", "'x' \"y\""},
                    {"multi", "a\nb"}, {"lead", " spaced "}, {"hash", "#1"}, {"unicode", "\xCE\xA9"},
                    {"return", "ends\r"}, {"control", "\x01\x7F\t"}, {"- dash", "-"}, {"", "true"}});
    }
    for (const auto& [name, circuit] : project.spec.circuits) {
        // Each circuit is written both with is_main set to true and with it left unset.
        for (std::optional<bool> isMain : {std::optional<bool>(true), std::optional<bool>()}) {
            EXPECT_EQ(text(torvex::design_file::writeDocument(circuit, isMain)),
                      text(torvex::design_file::writeDocumentWithEmitter(circuit, isMain)))
                << name;
        }
    }
    // An empty circuit with is_main false must match too.
    EXPECT_EQ(text(torvex::design_file::writeDocument(Circuit(), false)),
              text(torvex::design_file::writeDocumentWithEmitter(Circuit(), false)));
}

TEST_F(StudioCircuitFileTest, WritesTheDocumentLayout) {
    Circuit circuit;
    std::unique_ptr<CircuitItem> r1 = factory.createItem("Resistor");
    r1->x = 40;
    r1->y = 0.1;
    r1->attributes["Name"] = "R1";
    circuit.addItem(std::move(*r1));
    std::unique_ptr<CircuitItem> ground = factory.createItem("Ground");
    // The "stale" orient text is not written back; the written orient is rebuilt from this
    // orientation.
    ground->orientation = {-0.5, -0.8660254037844386};
    ground->attributes["orient"] = "stale";
    circuit.addItem(std::move(*ground));

    // Items come out sorted by key, "Ground#1" before "R1"; orient leads each attribute block and
    // the rest follow in name order, with the Resistor's catalog defaults included. 0.1 is written
    // with 17 significant digits so it reads back exactly, whole numbers plainly, and there is no
    // trailing newline.
    EXPECT_EQ(text(StudioCircuitSerializer().serialize(circuit)),
              "is_main: false\n"
              "widgets:\n"
              "  - type_: Ground\n"
              "    x: 0\n"
              "    y: 0\n"
              "    attributes:\n"
              "      orient: -0.500000+-0.866025j\n"
              "  - type_: Resistor\n"
              "    x: 40\n"
              "    y: 0.10000000000000001\n"
              "    attributes:\n"
              "      orient: 1.000000+0.000000j\n"
              "      Name: R1\n"
              "      Resistance: 1.0\n"
              "      ShowValue: false");
    // With no circuit, the serializer writes is_main false and an empty widget list.
    EXPECT_EQ(text(StudioCircuitSerializer().serialize()), "is_main: false\nwidgets: []");
    // A Monitor is refused with std::invalid_argument.
    EXPECT_THROW(StudioCircuitSerializer().serialize(torvex::Monitor()), std::invalid_argument);
}

}  // namespace
