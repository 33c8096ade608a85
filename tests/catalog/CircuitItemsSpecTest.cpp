/*
 * Checks the contents of CircuitItemsSpec, the fixed catalog of 39 circuit item types, against
 * hand-written tables. specs holds the entries in id order, specByName points into that vector and
 * idByName gives each entry's index, and the first test checks that these three views agree. Later
 * tests check each entry's size, flags, value field, pads, fields, drawn lines, circles and texts,
 * and then the rules that tie the flags to type names and value fields. The last test covers a
 * default DesignItemSpec and shows that changing a copy of an entry leaves the catalog untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/CircuitItemsSpec.h"

using torvex::CircuitItemsSpec;
using torvex::DesignItemReprCircle;
using torvex::DesignItemReprLine;
using torvex::DesignItemSpec;
using torvex::ItemFieldSpec;

namespace {

// Writes the flags as '1' and '0' in order, for example "1100011" for Resistor, so one table cell
// states all seven.
std::string flagText(const DesignItemSpec& spec) {
    std::string text;
    for (bool flag : spec.flags) text += flag ? '1' : '0';
    return text;
}

// "(x, y, pin type); ..." for a compact comparison with the entry table.
std::string padText(const DesignItemSpec& spec) {
    // Pad names are left out because every catalog pad name is empty, which the table test checks
    // on its own.
    std::ostringstream text;
    for (const auto& pad : spec.pads) {
        if (text.tellp() > 0) text << "; ";
        text << "(" << pad.x << ", " << pad.y << ", " << pad.pinType << ")";
    }
    return text.str();
}

class CircuitItemsSpecTest : public ::testing::Test {
protected:
    // at() throws std::out_of_range for a name not in the catalog, which fails the test instead of
    // dereferencing a missing entry.
    const DesignItemSpec& entry(const std::string& typeName) const { return *catalog.specByName.at(typeName); }
    CircuitItemsSpec catalog;
};

TEST_F(CircuitItemsSpecTest, HasThirtyNineEntriesIndexedByExactTypeName) {
    ASSERT_EQ(catalog.specs.size(), 39u);
    EXPECT_EQ(catalog.specByName.size(), 39u);
    EXPECT_EQ(catalog.idByName.size(), 39u);
    for (std::size_t id = 0; id < catalog.specs.size(); ++id) {
        const std::string& name = catalog.specs[id].typeName;
        // specByName must hold the address of the entry inside specs, not a copy of it, and
        // idByName must hold its position.
        EXPECT_EQ(catalog.specByName.at(name), &catalog.specs[id]) << name;
        EXPECT_EQ(catalog.idByName.at(name), id) << name;
    }
    // HierarchicalPin is 38, which makes it the last of the 39 ids.
    EXPECT_EQ(catalog.idByName.at("HierarchicalPin"), CircuitItemsSpec::HierarchicalPin);
    EXPECT_EQ(CircuitItemsSpec::HierarchicalPin, 38u);
    // Keys are matched exactly: a change of case, surrounding spaces and the empty name all miss.
    for (const char* nearMiss : {"resistor", "Resistor ", " Resistor", "RESISTOR", ""}) {
        EXPECT_EQ(catalog.specByName.count(nearMiss), 0u) << nearMiss;
        EXPECT_EQ(catalog.idByName.count(nearMiss), 0u) << nearMiss;
    }
}

// Each row is looked up by its enumerator, so the table also ties every ID constant to the entry
// with that typeName.
TEST_F(CircuitItemsSpecTest, EntriesMatchTheCatalogTable) {
    struct Row {
        CircuitItemsSpec::ID id;
        const char* typeName;
        const char* shortName;
        const char* displayName;
        const char* category;
        double width, height;
        const char* flags;
        const char* valueField;
        const char* pads;
        std::size_t fieldCount;
    };
    // Shared pad layouts. Most two-terminal parts have pin type 0 pads at x = ±10. Gates take two
    // type 2 inputs and give a type 3 output. Three-phase motors have three pads on each side, at
    // y = -7, 0 and 7.
    const char* two = "(-10, 0, 0); (10, 0, 0)";
    const char* gate = "(-10, -3, 2); (-10, 3, 2); (10, 0, 3)";
    const char* threePhase = "(-25, -7, 0); (-25, 0, 0); (-25, 7, 0); (25, -7, 0); (25, 0, 0); (25, 7, 0)";
    using C = CircuitItemsSpec;
    // In this table the first flag is 0 exactly for the entries with no category, the second is 0
    // only for the four motors, and the last is 1 exactly where a value field is named. Block,
    // CBlock and HierarchicalSheet start with no pads and a 64 by 30 body, which
    // CircuitItemFactory reshapes for each item.
    const Row rows[] = {
        {C::Ground, "Ground", "Ground", "", "", 10, 10, "0100100", "", "(0, -5, 0)", 0},
        {C::Wire, "Wire", "Wire", "", "", 0, 0, "0100000", "", "", 0},
        {C::Resistor, "Resistor", "R", "Resistor", "Passive", 20, 10, "1100011", "Resistance", two, 3},
        {C::Inductor, "Inductor", "L", "Inductor", "Passive", 20, 10, "1100011", "Inductance", two, 3},
        {C::Capacitor, "Capacitor", "C", "Capacitor", "Passive", 20, 10, "1100011", "Capacitance", two, 3},
        {C::Transformer, "Transformer", "T", "Transformer", "Passive", 20, 30, "1100011", "TurnsRatio",
         "(-10, -10, 0); (-10, 10, 0); (10, -10, 0); (10, 10, 0)", 3},
        {C::Diode, "Diode", "D", "Diode", "Switches", 20, 10, "1100010", "", two, 1},
        {C::VoltageDC, "VoltageDC", "Vdc", "DC Voltage", "Sources", 20, 10, "1100011", "Voltage", two, 3},
        {C::VoltageAC, "VoltageAC", "Vac", "AC Voltage", "Sources", 20, 10, "1100010", "", two, 4},
        {C::CurrentDC, "CurrentDC", "Idc", "DC Current", "Sources", 20, 10, "1100011", "Current", two, 3},
        {C::Switch, "Switch", "Sw", "Switch", "Switches", 20, 20, "1100010", "", "(-10, 0, 0); (10, 0, 0); (0, 10, 2)", 1},
        {C::Thyristor, "Thyristor", "Thy", "Thyristor", "Switches", 20, 20, "1100010", "",
         "(-10, 0, 0); (10, 0, 0); (5, 10, 2)", 1},
        {C::Mosfet, "Mosfet", "Q", "Mosfet", "Switches", 20, 20, "1100010", "", "(-10, 0, 0); (10, 0, 0); (0, 10, 2)", 1},
        {C::Amplifier, "Amplifier", "A", "Differential Amplifier", "Signal Processing", 20, 20, "1100011", "Gain",
         "(-10, -3, 0); (-10, 3, 0); (10, 0, 0)", 4},
        {C::AnalogComparator, "AnalogComparator", "Acomp", "Analog Comparator", "Signal Processing", 20, 20,
         "1100010", "", "(-10, -3, 0); (-10, 3, 0); (10, 0, 3)", 1},
        {C::TimeToAnalog, "TimeToAnalog", "T2A", "Time to Voltage", "Signal Processing", 20, 20, "1100010", "", two, 3},
        {C::CurrentMeasurement, "CurrentMeasurement", "AmpMeter", "Current Meter", "Signal Processing", 20, 10,
         "1100010", "", "(-10, 0, 0); (10, 0, 0); (0, 10, 0)", 1},
        {C::PWM, "PWM", "PWM", "PWM", "Digital", 20, 20, "1100010", "", "(10, 0, 0)", 4},
        {C::PWMModulator, "PWMModulator", "PWMMod", "PWM Modulator", "Digital", 20, 20, "1100010", "", two, 4},
        {C::AndGate, "AndGate", "And", "And Gate", "Digital", 20, 20, "1100010", "", gate, 1},
        {C::OrGate, "OrGate", "Or", "Or Gate", "Digital", 20, 20, "1100010", "", gate, 1},
        {C::XorGate, "XorGate", "Xor", "Xor Gate", "Digital", 20, 20, "1100010", "", gate, 1},
        {C::NotGate, "NotGate", "Not", "Not Gate", "Digital", 20, 20, "1100010", "", "(-10, 0, 2); (10, 0, 3)", 1},
        {C::Latch, "Latch", "Latch", "Latch", "Digital", 20, 20, "1100010", "", "(-10, -4, 2); (-10, 4, 2); (10, 0, 3)", 1},
        {C::AnalogInput, "AnalogInput", "AIn", "Analog Input", "IO", 20, 10, "1100010", "", "(10, 0, 0)", 3},
        {C::AnalogOutput, "AnalogOutput", "AOut", "Analog Output", "IO", 20, 10, "1100010", "", "(10, 0, 0)", 3},
        {C::DigitalInput, "DigitalInput", "DIn", "Digital Input", "IO", 20, 10, "1100010", "", "(10, 0, 2)", 1},
        {C::DigitalOutput, "DigitalOutput", "DOut", "Digital Output", "IO", 20, 10, "1100010", "", "(10, 0, 3)", 1},
        {C::DCMotor, "DCMotor", "DCM", "DC Motor", "Motors", 50, 30, "1000010", "",
         "(-25, -5, 0); (-25, 5, 0); (25, -7, 0); (25, 0, 0); (25, 7, 0)", 8},
        {C::PMSM, "PMSM", "PMSM", "PMS Motor", "Motors", 50, 30, "1000010", "", threePhase, 8},
        {C::ACIM, "ACIM", "ACIM", "AC Induction Motor", "Motors", 50, 30, "1000010", "", threePhase, 9},
        {C::BLDCM, "BLDCM", "BLDCM", "BLDC Motor", "Motors", 50, 30, "1000010", "", threePhase, 8},
        {C::Cell, "Cell", "Cell", "Battery Cell", "Batteries", 20, 10, "1100010", "", two, 1},
        {C::LeadBatt, "LeadBatt", "LeadBatt", "Lead Cell", "Batteries", 20, 10, "1100010", "", two, 1},
        {C::Label, "Label", "Label", "", "", 20, 8, "0100010", "", "(0, 0, 5)", 1},
        {C::Block, "Block", "Block", "", "", 64, 30, "0100010", "", "", 2},
        {C::CBlock, "CBlock", "CBlock", "", "", 64, 30, "0100010", "", "", 2},
        {C::HierarchicalSheet, "HierarchicalSheet", "HierarchicalSheet", "", "", 64, 30, "0100010", "", "", 2},
        {C::HierarchicalPin, "HierarchicalPin", "HierarchicalPin", "", "", 20, 8, "0100010", "", "(0, 0, 5)", 1},
    };
    // The row count must equal the catalog size, so a new entry without a row fails here.
    ASSERT_EQ(std::size(rows), catalog.specs.size());
    for (const Row& row : rows) {
        const DesignItemSpec& spec = catalog.specs.at(row.id);
        SCOPED_TRACE(row.typeName);
        EXPECT_EQ(spec.typeName, row.typeName);
        EXPECT_EQ(spec.shortName, row.shortName);
        EXPECT_EQ(spec.displayName, row.displayName);
        EXPECT_EQ(spec.category, row.category);
        EXPECT_EQ(spec.width, row.width);
        EXPECT_EQ(spec.height, row.height);
        EXPECT_EQ(flagText(spec), row.flags);
        EXPECT_EQ(spec.valueField, row.valueField);
        EXPECT_EQ(padText(spec), row.pads);
        EXPECT_EQ(spec.fields.size(), row.fieldCount);
        // Catalog pads have no names; the factory gives names to the pads it builds for sheets and
        // blocks.
        for (const auto& pad : spec.pads) EXPECT_EQ(pad.name, "");
        // The four size limits are checked through their sum and the extra offsets one by one; all
        // of them are zero for these entries.
        EXPECT_EQ(spec.maxWidth + spec.maxHeight + spec.minWidth + spec.minHeight, 0.0);
        EXPECT_EQ(spec.extraX, 0.0);
        EXPECT_EQ(spec.extraY, 0.0);
    }
}

// Each ItemFieldSpec is given as label, key, type, unit and default. The key, not the label,
// becomes the item's attribute name, so the DCMotor's "Armature Resistance" is stored under
// Resistance.
TEST_F(CircuitItemsSpecTest, FieldsCarryExactLabelsKeysTypesUnitsAndDefaults) {
    // The shared Name field has no default, and Show Value defaults to "false"; most types listed
    // below start with these two.
    const ItemFieldSpec N{"Name", "Name", "ItemName", "", ""};
    const ItemFieldSpec S{"Show Value", "ShowValue", "BoolParameter", "", "false"};
    // These three fields end the field lists of DCMotor, PMSM and ACIM, in the same order.
    const ItemFieldSpec inertia{"Inertia (Motor+Load)", "J", "Inertia", "(Kg\u2022m^2)", ""};
    const ItemFieldSpec friction{"Friction", "B", "Friction", "(N\u2022m\u2022s/rad)", ""};
    const ItemFieldSpec torque{"Load Torque", "T", "Torque", "(N\u2022m)", ""};
    struct Row {
        const char* typeName;
        std::vector<ItemFieldSpec> fields;
    };
    // AnalogOutput and DigitalInput start with a Port field defaulting to -1 instead of Name, and
    // every motor parameter field has an empty default.
    const Row rows[] = {
        {"Resistor", {N, S, {"Resistance", "Resistance", "Resistance", "(Ohm)", "1.0"}}},
        {"Transformer", {N, S, {"Turns Ratio", "TurnsRatio", "TurnsRatio", "", "1.0"}}},
        {"VoltageAC",
         {N,
          {"Amplitude", "Amplitude", "Voltage", "(V)", "1.0"},
          {"Period", "Period", "SinePeriod", "(s)", "20e-3"},
          {"Phase", "Phase", "PhaseShift", "(deg)", "0.0"}}},
        {"TimeToAnalog", {N, {"Gain", "Gain", "Gain", "(u)", "1.0"}, {"Offset", "Offset", "Offset", "(V)", "0.0"}}},
        {"PWM",
         {N,
          {"Duty Cycle", "DutyCycle", "DutyCycle", "(unitary)", "0.5"},
          {"Period", "Period", "Time", "(s)", "0.001"},
          {"Phase", "Phase", "Time", "(s)", "0.0"}}},
        {"AnalogOutput",
         {{"Port", "Port", "AOPort", "", "-1"}, {"Gain", "Gain", "Gain", "(u)", "1.0"}, {"Offset", "Offset", "Offset", "(u)", "0.0"}}},
        {"DigitalInput", {{"Port", "Port", "DIPort", "", "-1"}}},
        {"DCMotor",
         {N,
          {"Armature Resistance", "Resistance", "Resistance", "(Ohm)", ""},
          {"Armature Inductance", "Inductance", "Inductance", "(H)", ""},
          {"Ke", "Ke", "Gain", "(V\u2022s/rad)", ""},
          {"Kt", "Kt", "Gain", "(N\u2022m/A)", ""},
          inertia, friction, torque}},
        {"PMSM",
         {N,
          {"Direct Inductance", "DirectInductance", "Inductance", "(H)", ""},
          {"Quadrature Inductance", "QuadInductance", "Inductance", "(H)", ""},
          {"Stator Resistance", "StatorResistance", "Resistance", "(Ohm)", ""},
          {"Permanent Magnet Flux", "Flux", "Flux", "(Wb/rad)", ""},
          inertia, friction, torque}},
        {"ACIM",
         {N,
          {"Leakage Stator Inductance", "LeakageStatorInductance", "Inductance", "(H)", ""},
          {"Leakage Rotor Inductance", "LeakageRotorInductance", "Inductance", "(H)", ""},
          {"Magnetizing Inductance", "MagInductance", "Inductance", "(H)", ""},
          {"Stator Resistance", "StatorResistance", "Resistance", "(Ohm)", ""},
          {"Rotor Resistance", "RotorResistance", "Resistance", "(Ohm)", ""},
          inertia, friction, torque}},
        {"Label", {{"Net", "Net", "LabelName", "", "NewLabel"}}},
        {"Block", {N, {"Verilog File", "FileName", "FileName", "", ""}}},
        {"CBlock", {N, {"C File", "FileName", "FileName", "", ""}}},
        {"HierarchicalSheet", {N, {"Sheet", "HierarchicalSheet", "HierarchicalSheet", "", ""}}},
        {"HierarchicalPin", {{"Pin Name", "Name", "ItemName", "", "NewPin"}}},
    };
    // Each listed type's field vector must match exactly, order included. Types not listed here
    // are covered only by the field counts in the catalog table test.
    for (const Row& row : rows) EXPECT_EQ(entry(row.typeName).fields, row.fields) << row.typeName;
    // BLDCM has no row of its own; its fields are held to PMSM's list.
    EXPECT_EQ(entry("BLDCM").fields, entry("PMSM").fields);
    EXPECT_EQ(std::string("\u2022"), "\xE2\x80\xA2");  // units are stored as UTF-8
}

// Only the counts of lines and circles are checked here, and texts are compared as strings in
// order. Full geometry is checked for Resistor and Ground further down.
TEST_F(CircuitItemsSpecTest, SymbolsHaveTheirCountsOfLinesCirclesAndTexts) {
    struct Row {
        const char* typeName;
        std::size_t lines, circles;
        std::vector<std::string> texts;
    };
    // PMSM, ACIM and BLDCM share these six labels; the DC motor has + and - where they have A, B
    // and C.
    const std::vector<std::string> threePhase{"A", "B", "C", "ω", "θ", "x"};
    const Row rows[] = {
        {"Ground", 4, 0, {}},          {"Wire", 0, 0, {}},           {"Label", 0, 0, {}},
        {"Resistor", 9, 1, {}},        {"Inductor", 6, 4, {}},       {"Capacitor", 4, 1, {}},
        {"Transformer", 18, 8, {}},    {"Diode", 6, 0, {}},          {"VoltageDC", 4, 0, {}},
        {"VoltageAC", 2, 4, {}},       {"CurrentDC", 5, 1, {}},      {"Switch", 4, 0, {}},
        {"Thyristor", 8, 0, {}},       {"Mosfet", 17, 0, {}},        {"Amplifier", 9, 0, {}},
        {"AnalogComparator", 12, 0, {}}, {"TimeToAnalog", 15, 2, {}}, {"CurrentMeasurement", 10, 1, {}},
        {"PWM", 14, 0, {}},            {"PWMModulator", 15, 0, {}},  {"AndGate", 6, 1, {}},
        {"OrGate", 5, 3, {}},          {"XorGate", 5, 4, {}},        {"NotGate", 5, 1, {}},
        {"Latch", 7, 0, {"S", "R"}},   {"AnalogInput", 7, 2, {}},    {"AnalogOutput", 7, 2, {}},
        {"DigitalInput", 12, 0, {}},   {"DigitalOutput", 12, 0, {}}, {"DCMotor", 11, 8, {"+", "-", "ω", "θ", "x"}},
        {"PMSM", 12, 8, threePhase},   {"ACIM", 12, 8, threePhase},  {"BLDCM", 12, 8, threePhase},
        {"Cell", 4, 0, {}},            {"LeadBatt", 7, 0, {}},       {"Block", 1, 0, {}},
        {"CBlock", 1, 0, {}},          {"HierarchicalSheet", 1, 0, {}}, {"HierarchicalPin", 1, 0, {}},
    };
    ASSERT_EQ(std::size(rows), catalog.specs.size());
    for (const Row& row : rows) {
        const DesignItemSpec& spec = entry(row.typeName);
        EXPECT_EQ(spec.lines.size(), row.lines) << row.typeName;
        EXPECT_EQ(spec.circles.size(), row.circles) << row.typeName;
        std::vector<std::string> texts;
        for (const auto& text : spec.texts) texts.push_back(text.text);
        EXPECT_EQ(texts, row.texts) << row.typeName;
    }
    // The block-like entries draw one zero-length line at the origin. Calling lines.front() relies
    // on the count of one checked just above.
    for (const char* block : {"Block", "CBlock", "HierarchicalSheet", "HierarchicalPin"})
        EXPECT_EQ(entry(block).lines.front(), (DesignItemReprLine{0, 0, 0, 0})) << block;
}

TEST_F(CircuitItemsSpecTest, SymbolTextsSitAtTheirPlaces) {
    // Each text is printed as text@x,y, so one string fixes both order and placement.
    auto placed = [](const DesignItemSpec& spec) {
        std::ostringstream text;
        for (const auto& t : spec.texts) text << t.text << "@" << t.x << "," << t.y << " ";
        return text.str();
    };
    EXPECT_EQ(placed(entry("Latch")), "S@-5,-4 R@-5,4 ");
    // Motor labels sit inside their pads: the left ones at -19 against pads at -25, the right ones
    // at 16 against pads at 25, each at its pad's y.
    EXPECT_EQ(placed(entry("DCMotor")), "+@-19,-5 -@-19,5 ω@16,-7 θ@16,0 x@16,7 ");
    EXPECT_EQ(placed(entry("ACIM")), "A@-19,-7 B@-19,0 C@-19,7 ω@16,-7 θ@16,0 x@16,7 ");
}

// The resistor is a straight lead from each pad at x = ±10 to ±6, with a zigzag peaking at y = ±2
// between them. Each line starts where the previous one ends.
TEST_F(CircuitItemsSpecTest, ResistorAndGroundSymbolsAreDrawnAsGiven) {
    const std::vector<DesignItemReprLine> resistor{{-10, 0, -6, 0}, {-6, 0, -5, -2}, {-5, -2, -3, 2},
                                                    {-3, 2, -1, -2},  {-1, -2, 1, 2},  {1, 2, 3, -2},
                                                    {3, -2, 5, 2},    {5, 2, 6, 0},    {6, 0, 10, 0}};
    EXPECT_EQ(entry("Resistor").lines, resistor);
    // A small full circle at (-7, -3), just beside pad 0 at (-10, 0), must appear among the
    // circles of each of these four parts.
    const DesignItemReprCircle pinZeroDot{-7, -3, 0.3, 0, 360};
    for (const char* polarised : {"Resistor", "Inductor", "Capacitor", "VoltageAC"}) {
        const auto& circles = entry(polarised).circles;
        EXPECT_NE(std::find(circles.begin(), circles.end(), pinZeroDot), circles.end()) << polarised;
    }
    // Ground has three bars at y = 0, 2 and 4 that narrow from width 8 to 1, plus a stem from the
    // origin to its pad at (0, -5).
    const std::vector<DesignItemReprLine> ground{{-4, 0, 4, 0}, {-2, 2, 2, 2}, {-0.5, 4, 0.5, 4}, {0, 0, 0, -5}};
    EXPECT_EQ(entry("Ground").lines, ground);
}

// So Diode, which has no value field, has 0 as its last flag and Resistor has 1, and no catalog
// entry is resizable.
TEST_F(CircuitItemsSpecTest, DisplayFlagsFollowTheirRules) {
    for (const DesignItemSpec& spec : catalog.specs) {
        EXPECT_EQ(spec.flags[4], spec.typeName == "Ground") << spec.typeName;
        EXPECT_EQ(spec.flags[5], spec.typeName != "Ground" && spec.typeName != "Wire") << spec.typeName;
        EXPECT_EQ(spec.flags[6], !spec.valueField.empty()) << spec.typeName;
        EXPECT_FALSE(spec.resizable()) << spec.typeName;
    }
}

// A default spec has the same flags as Diode, "1100010", and every other member is empty or zero.
TEST(DesignItemSpecTest, DefaultSpecIsEmptyWithDefaultFlagsAndCopiesDeeply) {
    DesignItemSpec spec;
    EXPECT_EQ(flagText(spec), "1100010");
    EXPECT_TRUE(spec.typeName.empty() && spec.pads.empty() && spec.fields.empty() && spec.lines.empty());
    EXPECT_EQ(spec.width + spec.height + spec.maxWidth + spec.minHeight + spec.extraX + spec.extraY, 0.0);

    CircuitItemsSpec catalog;
    // Changing the copy's pads, fields and lines must leave the catalog entry as it was, which
    // shows that these vectors are not shared between the copy and the catalog.
    DesignItemSpec copy = *catalog.specByName.at("Resistor");
    copy.pads[0].x = 99;
    copy.fields[2].defaultValue = "5";
    copy.lines.clear();
    const DesignItemSpec& original = *catalog.specByName.at("Resistor");
    EXPECT_EQ(original.pads[0].x, -10);
    EXPECT_EQ(original.fields[2].defaultValue, "1.0");
    EXPECT_EQ(original.lines.size(), 9u);
}

}  // namespace
