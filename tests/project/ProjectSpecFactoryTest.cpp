/*
 * Tests ProjectSpecFactory::assemble directly on circuits built in memory, with no files involved.
 * Helpers make DesignItems of a type with an optional Name or Port attribute, a position and an
 * orientation, and gather them into Circuits whose addItem assigns the item keys. Each test checks
 * one part of the assembled ProjectSpec: the choice of main circuit, each circuit's sheet with its
 * pins split left and right and sorted, and the digital and analog port tables collected across
 * all circuits.
 */
#include "projectservice/ProjectSpecFactory.h"

#include <gtest/gtest.h>

#include <complex>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/LogCapture.h"

using torvex::Circuit;
using torvex::CircuitSheet;
using torvex::DesignItem;
using torvex::ProjectSpec;
using torvex::ProjectSpecFactory;

namespace {

// Orientation is a complex number with {1, 0} as unturned; the Name attribute is set only when a
// name is given, so nullopt and "" differ.
DesignItem item(const std::string& type, std::optional<std::string> name = std::nullopt, double x = 0, double y = 0,
                std::complex<double> orientation = {1, 0}) {
    DesignItem item;
    item.spec.typeName = type;
    item.x = x;
    item.y = y;
    item.orientation = orientation;
    if (name) item.attributes["Name"] = *name;
    return item;
}

// The port number travels as text in the Port attribute and is left out entirely for nullopt, so
// the parsing of any string can be tested.
DesignItem port(const std::string& type, std::optional<std::string> number) {
    DesignItem boardPort;
    boardPort.spec.typeName = type;
    if (number) boardPort.attributes["Port"] = *number;
    return boardPort;
}

Circuit circuitOf(std::vector<DesignItem> items, bool isMain = false) {
    Circuit circuit;
    circuit.isMain = isMain;
    for (DesignItem& i : items) circuit.addItem(std::move(i));
    return circuit;
}

// The project name and directory are fixed, and the last argument is left empty.
ProjectSpec assemble(std::map<std::string, Circuit> circuits) {
    return ProjectSpecFactory().assemble("demo", "/work/demo", std::move(circuits), {});
}

// A circuit holding a HierarchicalPin is a sub-circuit and never main; among the rest the first
// marked one in name order wins, else the first in name order, else there is no main. With "x" and
// "w" both marked, map order puts "w" first.
TEST(ProjectSpecFactoryTest, MainCircuitIsAMarkedCircuitWithoutPinsElseTheFirstWithoutPins) {
    const DesignItem pin = item("HierarchicalPin", "in");
    struct Case {
        const char* label;
        std::map<std::string, Circuit> circuits;
        std::string expected;
    };
    const Case cases[] = {
        {"no circuit", {}, ""},
        {"main and a sub-circuit", {{"main", circuitOf({item("Resistor", "R1")})}, {"filt", circuitOf({pin})}}, "main"},
        {"only a sub-circuit", {{"filt", circuitOf({pin})}}, ""},
        {"only a sub-circuit, even marked", {{"filt", circuitOf({pin}, true)}}, ""},
        {"first in name order", {{"b", circuitOf({})}, {"a", circuitOf({})}, {"c", circuitOf({})}}, "a"},
        {"the marked one wins", {{"a", circuitOf({})}, {"top", circuitOf({}, true)}}, "top"},
        {"the first marked one", {{"x", circuitOf({}, true)}, {"w", circuitOf({}, true)}}, "w"},
        {"a marked sub-circuit does not count", {{"a", circuitOf({pin}, true)}, {"b", circuitOf({})}}, "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(assemble(c.circuits).mainCircuitName, c.expected) << c.label;
}

TEST(ProjectSpecFactoryTest, SheetPinsAreSplitByOrientationAndOrderedTopToBottom) {
    // Keys (and so the walk order) run against the vertical order on purpose.
    Circuit filt = circuitOf({
        item("HierarchicalPin", "a_low", -50, 30),
        item("HierarchicalPin", "b_top", -50, -30),
        item("HierarchicalPin", "c_mid", -50, 0),
        item("HierarchicalPin", "d_right_low", 50, 20, {-1, 0}),
        item("HierarchicalPin", "e_right_top", 50, -20, {0, 1}),
        item("HierarchicalPin", "f_level_far", 10, 40),
        item("HierarchicalPin", "g_level_near", -10, 40),
        item("HierarchicalPin", "i_same_spot", 0, 50),
        item("HierarchicalPin", "h_same_spot", 0, 50),
        item("HierarchicalPin", "almost_unturned", 0, -60, {1, 1e-9}),
        item("Resistor", "R1"),
        item("Wire"),
        item("Ground", ""),
    });
    // DEBUG capture so that the pin counts and names the factory logs while sorting can be
    // checked.
    torvex::test::LogCapture capture(torvex::LogLevel::DEBUG);
    ProjectSpec spec = assemble({{"filt", filt}});

    const CircuitSheet& sheet = spec.sheets.at("filt");
    EXPECT_EQ(sheet.name, "filt");
    // Left pins are those with orientation exactly {1, 0}; they sort by y from the smallest, then
    // by x, then by name, so h_same_spot precedes i_same_spot although i was added first.
    EXPECT_EQ(sheet.leftPins, (std::vector<std::string>{"b_top", "c_mid", "a_low", "g_level_near", "f_level_far",
                                                        "h_same_spot", "i_same_spot"}));
    // Every other orientation goes right, even {1, 1e-9}, which differs from unturned only by a
    // tiny imaginary part; the same ordering puts almost_unturned at y -60 first.
    EXPECT_EQ(sheet.rightPins, (std::vector<std::string>{"almost_unturned", "e_right_top", "d_right_low"}));
    // itemNames collects the Name attributes of all items: the Ground's empty name is kept, while
    // the Wire, which has no Name attribute, adds nothing.
    EXPECT_EQ(sheet.itemNames, (std::set<std::string>{"", "R1", "a_low", "almost_unturned", "b_top", "c_mid",
                                                      "d_right_low", "e_right_top", "f_level_far", "g_level_near",
                                                      "h_same_spot", "i_same_spot"}));
    EXPECT_TRUE(capture.hasLine("DEBUG", "pins_left size: 7"));
    EXPECT_TRUE(capture.hasLine("DEBUG", "pins_right size: 3"));
    EXPECT_TRUE(capture.hasLine("DEBUG", "pin name: e_right_top"));
}

TEST(ProjectSpecFactoryTest, PortTablesMarkOnlyWholePortsInRange) {
    struct Case {
        const char* type;
        std::optional<std::string> port;
        std::vector<int> digital;  // {port, direction}, or empty
        int analogIn, analogOut;   // marked port, or -1
    };
    // Port text is read as a number and cut toward zero, so "2.9" gives 2 and "-0.5" gives 0; the
    // result must fall in 0..39 digital, 0..7 analog in or 0..31 analog out. Text that is no
    // number, infinities, NaN and values too large either way mark nothing. DigitalInput sets
    // direction 2, DigitalOutput 1, and other types such as Resistor are ignored.
    const Case cases[] = {
        {"DigitalInput", "3", {3, 2}, -1, -1},
        {"DigitalOutput", "39", {39, 1}, -1, -1},
        {"DigitalInput", "2.9", {2, 2}, -1, -1},
        {"DigitalOutput", "-0.5", {0, 1}, -1, -1},
        {"DigitalInput", "40", {}, -1, -1},
        {"DigitalInput", "-1", {}, -1, -1},
        {"DigitalInput", std::nullopt, {}, -1, -1},
        {"DigitalInput", "port 3", {}, -1, -1},
        {"DigitalInput", "1e300", {}, -1, -1},
        {"DigitalInput", "-1e300", {}, -1, -1},
        {"DigitalInput", "4294967299", {}, -1, -1},  // would wrap to 3 in a 32-bit conversion
        {"DigitalInput", "inf", {}, -1, -1},
        {"DigitalInput", "nan", {}, -1, -1},
        {"AnalogInput", "7", {}, 7, -1},
        {"AnalogInput", "8", {}, -1, -1},
        {"AnalogOutput", "31.99", {}, -1, 31},
        {"AnalogOutput", "32", {}, -1, -1},
        {"Resistor", "5", {}, -1, -1},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.type) + " " + c.port.value_or("(none)");
        ProjectSpec spec = assemble({{"main", circuitOf({port(c.type, c.port)})}});
        // The expected tables start all zero or false at the factory's sizes, and each case marks
        // at most one slot.
        std::vector<int32_t> digital(40, 0);
        std::vector<bool> analogIn(8, false), analogOut(32, false);
        if (!c.digital.empty()) digital[c.digital[0]] = c.digital[1];
        if (c.analogIn >= 0) analogIn[c.analogIn] = true;
        if (c.analogOut >= 0) analogOut[c.analogOut] = true;
        EXPECT_EQ(spec.digitalPortDirections, digital) << label;
        EXPECT_EQ(spec.analogInputsUsed, analogIn) << label;
        EXPECT_EQ(spec.analogOutputsUsed, analogOut) << label;
    }
}

TEST(ProjectSpecFactoryTest, PortsOfEveryCircuitCountAndTheLastUseOfADigitalPortWins) {
    // Circuits in name order, items in key order: DigitalInput#1 before DigitalOutput#1.
    ProjectSpec spec = assemble({
        {"a", circuitOf({port("DigitalOutput", "3"), port("DigitalInput", "3")})},
        {"b", circuitOf({port("DigitalInput", "5"), port("AnalogOutput", "0")})},
        {"c", circuitOf({port("DigitalInput", "5"), port("DigitalOutput", "5"), item("HierarchicalPin", "p")})},
    });
    // The counts stay 40, 32 and 8 whatever the circuits use.
    EXPECT_EQ(spec.digitalPortCount, 40);
    EXPECT_EQ(spec.analogOutputCount, 32);
    EXPECT_EQ(spec.analogInputCount, 8);
    // In "a" the input is visited before the output, so port 3 ends as 1; port 5 gets 2 from "b",
    // then 2 and 1 from "c", and ends as 1.
    EXPECT_EQ(spec.digitalPortDirections[3], 1);
    EXPECT_EQ(spec.digitalPortDirections[5], 1);
    EXPECT_TRUE(spec.analogOutputsUsed[0]) << "an unplaced circuit contributes its ports too";
    // Each circuit, main or not, gets its own sheet.
    EXPECT_EQ(spec.circuits.size(), 3u);
    EXPECT_EQ(spec.sheets.size(), 3u);
    EXPECT_EQ(spec.projectName, "demo");
    EXPECT_EQ(spec.projectDirectory, "/work/demo");
}

}  // namespace
