/*
 * Tests turning a project into a Netlist and writing it as YAML. A Netlist holds components with
 * pins and attributes, nets keyed by name holding the component pins on them, and aliases. convert
 * builds the hierarchical netlist of the main circuit from a ProjectFixture and converts it,
 * reading block sources through the fixture. fileText serializes the result with
 * NetlistSerializer. Several tests read the text back with yaml-cpp, or compare it with the bytes
 * of the YAML library's emitter.
 */
#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "netlist/HierarchicalNetlistBuilder.h"
#include "netlist/NetlistConversion.h"
#include "netlist/NetlistGeneration.h"
#include "netlist/NetlistSerializer.h"
#include "support/LogCapture.h"
#include "support/ThrowsContaining.h"

#include "GeneratedCircuits.h"
#include "ProjectFixture.h"

using torvex::Netlist;
using torvex::NetlistComponentPin;
using torvex::NetlistSerializer;
using torvex::test::CircuitEditor;
using torvex::test::ProjectFixture;

namespace {

// The comment line holds quotes and a colon, so the Content attribute can only read back equal if
// the writer quotes or escapes it correctly.
const std::string kVerilogSource =
    "module pi(input [31:0] error, input enable, output [31:0] duty, output saturated,\n"
    "  input clk, input prop, input phy_clk, input phy_update, input [31:0] dt, input reset);\n"
    "  assign duty = error; // \"quoted\": text\n"
    "endmodule\n";
const std::string kCSource = "typedef enum { SPEED } AnalogInputs;\ntypedef enum { TRIP } DigitalOutputs;\n";

// Builds from a copy of the circuits with an empty SolvedSheets, so the fixture's own spec is not
// handed to the builder as the circuit map.
Netlist convert(ProjectFixture& project) {
    torvex_algo::Circuits circuits = project.spec.circuits;
    torvex_algo::SolvedSheets solved;
    auto result = torvex_algo::HierarchicalNetlistBuilder(project.factory)
                      ._getHierarchicalNetlist(circuits.at("main"), circuits, project.spec, solved);
    return torvex_algo::convertToNetlist(result, project.reader());
}

std::string fileText(const Netlist& netlist) {
    std::vector<char> bytes = NetlistSerializer().serialize(netlist);
    return std::string(bytes.begin(), bytes.end());
}

// Serializing with no netlist and serializing an empty Netlist must both give two empty flow maps,
// with no trailing newline.
TEST(NetlistFileTest, EmptyNetlistHasBothMapsEmpty) {
    const std::string expected = "components: {}\nnets: {}";
    std::vector<char> bytes = NetlistSerializer().serialize();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(fileText(Netlist()), expected);
}

// R1 lies from (-10, 0) to (10, 0), so the ground pad sits on pin 0. Pin 1 touches nothing named
// and gets a generated net name built from R1 and pin number 1.
TEST(NetlistFileTest, ResistorIsListedWithItsPinsAndEachNetWithThePinsOnIt) {
    ProjectFixture project;
    CircuitEditor main = project.circuit("main");
    main.part("Resistor", "R1", 0, 0);
    main.ground(-10, 0);
    // The whole file is compared byte for byte, which fixes key order, indentation and the
    // formatting of the Resistance value.
    EXPECT_EQ(fileText(convert(project)),
              "components:\n"
              "  R1:\n"
              "    type: Resistor\n"
              "    pins:\n"
              "      - number: 0\n"
              "        pin_type: 0\n"
              "        owner_name: R1\n"
              "      - number: 1\n"
              "        pin_type: 0\n"
              "        owner_name: R1\n"
              "    attributes:\n"
              "      Resistance: 1.0\n"
              "      ShowValue: false\n"
              "nets:\n"
              "  GND:\n"
              "    - number: 0\n"
              "      pin_type: 0\n"
              "      owner_name: R1\n"
              "  _$$UNNAMED_R1.1:\n"
              "    - number: 1\n"
              "      pin_type: 0\n"
              "      owner_name: R1");
}

TEST(NetlistFileTest, UserBlocksCarryTheirSourceText) {
    ProjectFixture project;
    project.files = {{"pi.v", kVerilogSource}, {"ctl.c", kCSource}};
    CircuitEditor main = project.circuit("main");
    main.block("Block", "B1", "pi.v", 0, 0);
    main.block("CBlock", "C1", "ctl.c", 0, 100);
    Netlist netlist = convert(project);

    ASSERT_EQ(netlist.components.size(), 2u);
    const auto& verilog = netlist.components[0];
    EXPECT_EQ(verilog.type, "Block");
    EXPECT_EQ(verilog.name, "B1");
    EXPECT_EQ(verilog.attributes,
              (std::map<std::string, std::string>{{"FileName", "pi.v"}, {"Content", kVerilogSource}}));
    // Each expected pin is number, pin type and owner name, the same fields the file writes. B1
    // has four pins with pin types 1, 2, 0 and 3.
    EXPECT_EQ(verilog.pins, (std::vector<NetlistComponentPin>{{0, 1, "B1"}, {1, 2, "B1"}, {2, 0, "B1"}, {3, 3, "B1"}}));
    const auto& c = netlist.components[1];
    EXPECT_EQ(c.type, "CBlock");
    EXPECT_EQ(c.attributes.at("Content"), kCSource);
    EXPECT_EQ(c.pins, (std::vector<NetlistComponentPin>{{0, 1, "C1"}, {1, 3, "C1"}}));

    // The text survives the file, quotes and line ends included.
    YAML::Node file = YAML::Load(fileText(netlist));
    // Reading back through yaml-cpp shows that the quotes, colon and line ends of both sources
    // came through the file unchanged.
    EXPECT_EQ(file["components"]["B1"]["attributes"]["Content"].as<std::string>(), kVerilogSource);
    EXPECT_EQ(file["components"]["C1"]["attributes"]["Content"].as<std::string>(), kCSource);
}

TEST(NetlistFileTest, NetsWithoutComponentPinsAreListedEmptyAndNetsAreSorted) {
    ProjectFixture project;
    CircuitEditor main = project.circuit("main");
    // The wire with only the label lonely on it makes a net with no component pins. R1 spans 90 to
    // 110, with ground at one end and vout at the other.
    main.wire(0, 0, 10, 0);
    main.label("lonely", 10, 0);
    main.part("Resistor", "R1", 100, 0);
    main.label("vout", 110, 0);
    main.ground(90, 0);
    Netlist netlist = convert(project);
    std::vector<std::string> names;
    for (const auto& [name, pins] : netlist.nets) names.push_back(name);
    // Net names come out in std::map byte order, so uppercase GND sorts before the lowercase
    // names.
    EXPECT_EQ(names, (std::vector<std::string>{"GND", "lonely", "vout"}));
    EXPECT_TRUE(netlist.nets.at("lonely").empty());
    std::string text = fileText(netlist);
    // A net with no pins is written as an inline empty sequence.
    EXPECT_NE(text.find("\n  lonely: []\n"), std::string::npos) << text;
    EXPECT_LT(text.find("\n  GND:"), text.find("\n  lonely:"));
}

// A net keeps the names the user gave it: its other labels and the sheet
// pins on it become aliases, listed after the nets.
TEST(NetlistFileTest, LabelsAndSheetPinsBecomeAliasesOfTheirNet) {
    ProjectFixture project;
    CircuitEditor main = project.circuit("main");
    main.part("Resistor", "R1", 58, 0);
    main.sheet("S1", "filter", 100, 0);
    main.label("vin", 68, 0);
    main.label("", 68, 0);  // an unnamed label names nothing
    main.ground(48, 0);
    main.label("0V", 48, 0);
    CircuitEditor filter = project.circuit("filter");
    filter.pin("in", 0, 0);
    filter.part("Capacitor", "C1", 10, 0);
    filter.label("top", 20, 0);
    filter.label("cap", 20, 0);
    project.sheetPins("filter", {"in"});
    Netlist netlist = convert(project);

    // cap and top are two labels on one net. The test accepts either one as the net's name, but
    // the other must then be its alias.
    const std::string capNet = netlist.nets.contains("S1.cap") ? "S1.cap" : "S1.top";
    const std::string capAlias = capNet == "S1.cap" ? "S1.top" : "S1.cap";
    EXPECT_EQ(netlist.aliases, (std::map<std::string, std::string>{
                                   {"0V", "GND"}, {"S1.in", "S1.in.0"}, {"vin", "S1.in.0"}, {capAlias, capNet}}));
    const std::string text = fileText(netlist);
    // Aliases come after nets in the file, and 0V is their first key, since digits sort before
    // letters.
    const auto aliasesAt = text.find("\naliases:\n  0V: GND\n");
    EXPECT_TRUE(aliasesAt != text.npos && aliasesAt > text.find("\nnets:\n")) << text;
    YAML::Node file = YAML::Load(text);
    EXPECT_EQ(file["nets"].size(), netlist.nets.size());
    EXPECT_EQ(file["aliases"]["vin"].as<std::string>(), "S1.in.0");
}

TEST(NetlistFileTest, SameProjectGivesTheSameBytesWithAttributesInOrder) {
    auto generate = [](unsigned seed) {
        ProjectFixture project;
        torvex::test::RandomCircuits(seed).draw(project, 30);
        CircuitEditor main = project.circuit("main");
        // V9's attributes are given unsorted and in mixed case. The check below wants every
        // written attribute list sorted, and in byte order Alpha comes before the lowercase keys.
        main.place("VoltageAC", "V9", 500, 500, {1, 0}, {{"zeta", "1"}, {"Alpha", "2"}, {"mu", "3"}});
        return fileText(convert(project));
    };
    for (unsigned seed : {3u, 4u}) {
        std::string text = generate(seed);
        // Drawing and converting the same seed twice must give identical bytes.
        EXPECT_EQ(text, generate(seed));
        YAML::Node file = YAML::Load(text);
        for (const auto& component : file["components"]) {
            std::vector<std::string> keys;
            for (const auto& attribute : component.second["attributes"]) keys.push_back(attribute.first.Scalar());
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << component.first.Scalar();
        }
    }
}

// Attribute texts reach the build service exactly as the user typed them,
// whatever their characters or length.
TEST(NetlistFileTest, AttributeTextsReadBackExactly) {
    // The cases are CRLF line ends, a trailing carriage return, control bytes, padding spaces and
    // an 1100-character key. The NUL is appended as a char because a string literal passed to
    // std::string would end at it.
    const std::map<std::string, std::string> attributes{
        {"Content", "module m(input a);\r\nendmodule\r\n"},
        {"EndsInCarriageReturn", "value\r"},
        {"Controls", std::string("tab\tbell\x07" "del\x7f") + '\0' + "end"},
        {"Spaces", "  padded  "},
        {std::string(1100, 'k'), "long key"},
    };
    Netlist netlist;
    netlist.components.push_back({"Resistor", "R1", {}, attributes});
    // Long keys are also tried as a component name and a net name. The component name also ends in
    // a carriage return.
    netlist.components.push_back({"Resistor", std::string(1100, 'R') + "\r", {}, {}});
    netlist.nets[std::string(1100, 'n')] = {};

    YAML::Node file = YAML::Load(fileText(netlist));
    std::map<std::string, std::string> readBack;
    for (const auto& attribute : file["components"]["R1"]["attributes"])
        readBack[attribute.first.Scalar()] = attribute.second.Scalar();
    // Scalars are compared whole, so any trimming, line folding or lost NUL makes this fail.
    EXPECT_EQ(readBack, attributes);
    EXPECT_TRUE(file["components"][std::string(1100, 'R') + "\r"]);
    EXPECT_TRUE(file["nets"][std::string(1100, 'n')]);
}

// The fast writer against the YAML library's emitter: random circuits, and
// texts of every kind a scalar can be (plain, quoted, escaped, null-like,
// starting with an indicator), fixed and random.
TEST(NetlistFileTest, WriterGivesTheEmittersBytes) {
    // An ASSERT inside the lambda only returns from the lambda, so a failing case does not stop
    // the remaining ones.
    auto expectSameBytes = [](const Netlist& netlist, const std::string& label) {
        std::vector<char> fast = NetlistSerializer().serialize(netlist);
        std::vector<char> emitted = torvex::writeNetlistWithEmitter(netlist);
        ASSERT_EQ(std::string(fast.begin(), fast.end()), std::string(emitted.begin(), emitted.end())) << label;
    };
    for (unsigned seed = 1; seed <= 6; ++seed) {
        ProjectFixture project;
        torvex::test::RandomCircuits(seed).draw(project, 40);
        expectSameBytes(convert(project), "seed " + std::to_string(seed));
    }

    std::vector<std::string> texts = {
        "", " ", "null", "Null", "NULL", "nULL", "~", "-", "--", "- x", "-x", "-1.5", "+1", "1e+20", ".nan", "-.inf",
        "true", "no", "a: b", "a:b", "a:", "a #b", "a#b", "#a", " lead", "trail ", "in ner", "x\ny", "x\n", "tab\t",
        "?", "? a", "?a", ":a", ",a", "a,b", "[a]", "{a}", "'q'", "\"q\"", "!a", "&a", "*a", "|a", ">a", "%a", "@a",
        "`a", "a/b(c)", "caf\xc3\xa9", "\xef\xbb\xbf" "bom", "\xff", "del\x7f", "R1.S2_x"};
    std::mt19937 random(11);
    // The alphabet holds YAML indicators, whitespace, escapes and the letters of null. Picking
    // single bytes can split the two-byte é, so some texts are not valid UTF-8.
    const std::string alphabet = "aZ09 -:#.?,[]{}'\"~!&*|>%@`\t\n\r\\/()_+$=;<^nul\xc3\xa9";
    for (int i = 0; i < 400; ++i) {
        std::string text;
        // Lengths run from 0 to 5, so empty texts occur among the random ones as well.
        for (size_t length = random() % 6; length > 0; --length) text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    Netlist netlist;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        // Each text is used as the type, the pin owner, and an attribute key and value. Appending
        // the index keeps the component names distinct even when texts repeat.
        netlist.components.push_back({text, text + std::to_string(i), {{0, 1, text}}, {{text, text}}});
        // A repeated text appends one more pin to the same net.
        netlist.nets[text].push_back({static_cast<int32_t>(i), -1, text});
    }
    expectSameBytes(netlist, "texts");
}

TEST(NetlistFileTest, SerializerWritesOnlyNetlists) {
    // Any resource that is not a Netlist is refused with std::invalid_argument.
    EXPECT_THROW(NetlistSerializer().serialize(torvex::Resource()), std::invalid_argument);
}

TEST(NetlistFileTest, GenerationChecksTheMainCircuitBeforeConverting) {
    struct Case {
        const char* what;
        bool grounded;
        bool hasMain;
        const char* error;
    };
    const Case cases[] = {
        {"a grounded loop", true, true, ""},
        {"no ground", false, true, "Incorrect circuit."},
        {"no main circuit", false, false, "Incorrect circuit."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectFixture project;
        CircuitEditor main = project.circuit("main");
        main.part("VoltageDC", "V1", 0, 0);
        main.part("Resistor", "R1", 0, 40);
        // V1 and R1 both span x = -10 to 10. These two wires join their left ends and their right
        // ends, closing a loop.
        main.wire(-10, 0, -10, 40);
        main.wire(10, 0, 10, 40);
        if (c.grounded) main.ground(-10, 0);
        // With the main circuit name cleared, generation must fail with the same message as an
        // ungrounded circuit.
        if (!c.hasMain) project.spec.mainCircuitName.clear();
        const auto circuitsBefore = project.spec.circuits.at("main").items;

        torvex::test::LogCapture log(torvex::LogLevel::ERROR);
        auto generate = [&] { return torvex_algo::generateNetlist(project.spec, project.factory, project.reader()); };
        // A case with a non-empty error text must throw an error containing that text.
        if (*c.error) {
            EXPECT_TRUE(torvex::test::throwsContaining<std::runtime_error>(generate, c.error));
            // Both failing cases log the not-grounded line, including the one with no main
            // circuit.
            EXPECT_TRUE(log.hasLine("ERROR", "The Circuit is not grounded."));
        } else {
            Netlist netlist = generate();
            ASSERT_EQ(netlist.components.size(), 2u);
            EXPECT_EQ(netlist.components[0].name, "R1");
            // The ground pad is at (-10, 0), which is where both parts' pin 0 sits.
            EXPECT_EQ(netlist.nets.at("GND"), (std::vector<NetlistComponentPin>{{0, 0, "V1"}, {0, 0, "R1"}}));
        }
        // generateNetlist must leave the caller's circuit items unchanged, whether it succeeds or
        // throws.
        EXPECT_EQ(project.spec.circuits.at("main").items, circuitsBefore);  // solved on a copy
    }
}

}  // namespace
