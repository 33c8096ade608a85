/*
 * Builds the fixed catalog of circuit item types, each a DesignItemSpec placed at its id in a
 * vector of EntryCount slots. Entries are written as designated-initialiser Entry values, which
 * make() moves into specs while parsing the flag string. Small helpers return pad sets, field
 * lists and symbol pieces (lines, arcs and texts), which operator+ joins. Coordinates are relative
 * to the item's centre, so pads on the left and right edges sit at ±width/2. The constructor
 * builds the vector first, then the name-to-spec and name-to-id maps from it.
 */
#include "catalog/CircuitItemsSpec.h"

#include <initializer_list>
#include <string_view>

#include "catalog/CatalogIndex.h"

namespace torvex {
namespace {

using Pads = std::vector<DesignItemPad>;
using Lines = std::vector<DesignItemReprLine>;
using Circles = std::vector<DesignItemReprCircle>;
using Texts = std::vector<DesignItemReprText>;
using Fields = std::vector<ItemFieldSpec>;

// Short names for the pin types, so pad lists read as {x, y, type}.
constexpr int32_t TERM = PinType::Terminal;
constexpr int32_t DIN = PinType::DigitalInput;
constexpr int32_t DOUT = PinType::DigitalOutput;
constexpr int32_t NET = PinType::NetConnector;

// One catalog entry as written below; unset members keep the defaults of a
// fresh DesignItemSpec.
struct Entry {
    // Every member defaults to an empty string, zero size or an empty list, so an entry names only
    // what it sets.
    const char* typeName = "";
    const char* shortName = "";
    const char* displayName = "";
    const char* category = "";
    double width = 0;
    double height = 0;
    // An entry that leaves flags empty makes make() throw, because flagsFrom needs exactly seven
    // characters; every entry below sets them.
    std::string_view flags{};
    const char* valueField = "";
    Pads pads{};
    Fields fields{};
    Lines lines{};
    Circles circles{};
    Texts texts{};
};

// The entry is taken by value, so its vectors are moved into the spec instead of copied.
DesignItemSpec make(Entry entry) {
    DesignItemSpec spec;
    spec.typeName = entry.typeName;
    spec.shortName = entry.shortName;
    spec.displayName = entry.displayName;
    spec.category = entry.category;
    spec.width = entry.width;
    spec.height = entry.height;
    // Throws std::logic_error for a flag string that is not seven characters long.
    spec.flags = catalog_detail::flagsFrom(entry.flags);
    spec.valueField = entry.valueField;
    spec.pads = std::move(entry.pads);
    spec.fields = std::move(entry.fields);
    spec.lines = std::move(entry.lines);
    spec.circles = std::move(entry.circles);
    spec.texts = std::move(entry.texts);
    return spec;
}

// Concatenation, so a symbol or a field list reads as a sum of its parts.
template <class T>
std::vector<T> operator+(std::vector<T> head, const std::vector<T>& tail) {
    // head is taken by value and returned, so a chain like a + b + c appends to one growing
    // vector.
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// ---- fields

const ItemFieldSpec N{"Name", "Name", "ItemName", "", ""};
// S appears in exactly the entries that set valueField, and each valueField equals the second
// string of one of that entry's own fields.
const ItemFieldSpec S{"Show Value", "ShowValue", "BoolParameter", "", "false"};

Fields motorMechanics() {
    // These mechanical fields are appended after the electrical ones in DCMotor, PMSM, ACIM and
    // BLDCM.
    return {{"Inertia (Motor+Load)", "J", "Inertia", "(Kg•m^2)", ""},
            {"Friction", "B", "Friction", "(N•m•s/rad)", ""},
            {"Load Torque", "T", "Torque", "(N•m)", ""}};
}

Fields synchronousMotorFields() {
    // PMSM and BLDCM both use this list.
    return Fields{N,
                  {"Direct Inductance", "DirectInductance", "Inductance", "(H)", ""},
                  {"Quadrature Inductance", "QuadInductance", "Inductance", "(H)", ""},
                  {"Stator Resistance", "StatorResistance", "Resistance", "(Ohm)", ""},
                  {"Permanent Magnet Flux", "Flux", "Flux", "(Wb/rad)", ""}} +
           motorMechanics();
}

// The port type string is the only difference between the AnalogInput and AnalogOutput fields; the
// port's default text is "-1", as for the digital ports.
Fields analogPortFields(const char* portType) {
    return {{"Port", "Port", portType, "", "-1"},
            {"Gain", "Gain", "Gain", "(u)", "1.0"},
            {"Offset", "Offset", "Offset", "(u)", "0.0"}};
}

// ---- pads

Pads twoTerminals() { return {{-10, 0, TERM}, {10, 0, TERM}}; }

// Two inputs at y = ±3 on the left edge and the output at the middle of the right edge; the input
// leads of the gate symbols run along those y values.
Pads twoInputGate() { return {{-10, -3, DIN}, {-10, 3, DIN}, {10, 0, DOUT}}; }

Pads threePhaseMotor() {
    // Three terminals down each side, at y = -7, 0 and 7 and x = ±25, the edges of a 50-wide body.
    return {{-25, -7, TERM}, {-25, 0, TERM}, {-25, 7, TERM}, {25, -7, TERM}, {25, 0, TERM}, {25, 7, TERM}};
}

// ---- symbol graphics (y grows downwards; angles in degrees)

struct Point {
    double x;
    double y;
};

// n points give n - 1 joined segments; zero or one point gives none, because the loop stops once
// `to` reaches the end.
Lines polyline(std::initializer_list<Point> points) {
    Lines lines;
    for (auto from = points.begin(), to = from + 1; from != points.end() && to != points.end(); ++from, ++to)
        lines.push_back({from->x, from->y, to->x, to->y});
    return lines;
}

Lines box(double left, double top, double right, double bottom) {
    // Five points, the last repeating the first, give the four sides of a closed rectangle.
    return polyline({{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}});
}

// Leads from the pins at x = ±10 to a body of half-width `inner`.
Lines leads(double inner) { return {{-10, 0, -inner, 0}, {inner, 0, 10, 0}}; }

// A full circle is an arc that starts at 0 and spans 360 degrees.
DesignItemReprCircle circle(double x, double y, double radius) { return {x, y, radius, 0, 360}; }
DesignItemReprCircle arc(double x, double y, double radius, double start, double span) {
    return {x, y, radius, start, span};
}
// The dot that marks pin 0 of a polarised two-terminal part.
DesignItemReprCircle pinZeroDot() { return circle(-7, -3, 0.3); }

// An empty symbol: the editor draws the block's outline itself.
Lines outlineOnly() { return {{0, 0, 0, 0}}; }

// A bar at x = -3 and a triangle from it to its point at (3, 0), with a second bar there, all
// between the ends of leads(3).
Lines diodeBody() {
    return leads(3) + Lines{{-3, -4, -3, 4}, {-3, -4, 3, 0}, {-3, 4, 3, 0}, {3, -4, 3, 4}};
}

Lines amplifierBody() {
    // A triangle from x = -6 to its tip at (6, 0); the input leads at y = ±3 meet the pads of
    // Amplifier and AnalogComparator.
    return Lines{{-6, -8, -6, 8}, {-6, -8, 6, 0}, {-6, 8, 6, 0},   // triangle
                 {-10, -3, -6, -3}, {-10, 3, -6, 3}, {6, 0, 10, 0},  // leads
                 {-5, -3, -3, -3}, {-4, -4, -4, -2},                 // +
                 {-5, 3, -3, 3}};                                    // -
}

Lines orGateBody() {
    // The input leads stop at x = -4.5, close to where the back curve of radius 10 centred at
    // (-14, 0) crosses y = ±3 (-14 + √91 ≈ -4.46).
    return Lines{{-10, -3, -4.5, -3}, {-10, 3, -4.5, 3}, {6, 0, 10, 0}, {-6, -6, -1, -6}, {-6, 6, -1, 6}};
}

Circles orGateCurves() {
    // The back arc spans 73.74 degrees from 323.13, which is ±36.87 around 0. Since cos 36.87° ≈
    // 0.8 and sin 36.87° ≈ 0.6, its ends fall at (-6, ±6), where the straight lines of orGateBody
    // start.
    return {arc(-14, 0, 10, 323.13, 73.74), arc(-1, 6, 12, 60, 30), arc(-1, -6, 12, 270, 30)};
}

// Pentagon pointing at the pin on the right.
Lines portOutline() { return polyline({{-10, -4}, {4, -4}, {8, 0}, {4, 4}, {-10, 4}, {-10, -4}}) + Lines{{8, 0, 10, 0}}; }

// The line from x = -0.5 to 2 continues the wave drawn by analogPortWave.
Lines analogPortSymbol() { return portOutline() + Lines{{-0.5, 0, 2, 0}}; }
// Two half circles of radius 1.5, centred at x = -5 and -2, meet at x = -3.5 and form one wave
// from -6.5 to -0.5.
Circles analogPortWave() { return {arc(-5, 0, 1.5, 0, 180), arc(-2, 0, 1.5, 180, 180)}; }

Lines digitalPortSymbol() {
    // A square pulse drawn inside the port outline.
    return portOutline() + polyline({{-8, 2}, {-6, 2}, {-6, -2}, {-3, -2}, {-3, 2}, {0, 2}, {0, -2}});
}

// Motors: housing with the terminals of the electrical side on the left and
// the mechanical outputs (speed, angle, position) on the right.
Lines motorHousing() {
    // A 40 × 24 housing with three stubs running from x = 20 to the right pads at x = 25.
    return box(-20, -12, 20, 12) + Lines{{20, -7, 25, -7}, {20, 0, 25, 0}, {20, 7, 25, 7}};
}

Texts mechanicalOutputs() { return {{16, -7, "ω"}, {16, 0, "θ"}, {16, 7, "x"}}; }

Lines threePhaseMotorSymbol() {
    // Adds the three left stubs from the phase pads, a line across the inner circle, and a line
    // from the outer circle toward the right stubs.
    return motorHousing() + Lines{{-25, -7, -20, -7}, {-25, 0, -20, 0}, {-25, 7, -20, 7}, {-4, 0, 4, 0}, {8, 0, 14, 0}};
}

Circles threePhaseMotorCircles() {
    // Two rotor circles, plus a dot of radius 0.3 at each of the six pads.
    return {circle(0, 0, 8),          circle(0, 0, 4),          circle(-25, -7, 0.3), circle(-25, 0, 0.3),
            circle(-25, 7, 0.3),      circle(25, -7, 0.3),      circle(25, 0, 0.3),   circle(25, 7, 0.3)};
}

Texts threePhaseMotorTexts() { return Texts{{-19, -7, "A"}, {-19, 0, "B"}, {-19, 7, "C"}} + mechanicalOutputs(); }

// Every three-phase motor shares size, flags, pads and symbol; only the names and fields differ.
Entry threePhaseMotor(const char* typeName, const char* displayName, Fields fields) {
    return {.typeName = typeName, .shortName = typeName, .displayName = displayName, .category = "Motors",
            .width = 50, .height = 30, .flags = "1000010", .pads = threePhaseMotor(), .fields = std::move(fields),
            .lines = threePhaseMotorSymbol(), .circles = threePhaseMotorCircles(), .texts = threePhaseMotorTexts()};
}

std::vector<DesignItemSpec> buildEntries() {
    using ID = CircuitItemsSpec;
    // Every slot starts as a default DesignItemSpec and is then filled by its id, so the order of
    // the assignments below does not matter.
    std::vector<DesignItemSpec> e(CircuitItemsSpec::EntryCount);

    // ---- structural items and passives
    e[ID::Ground] = make({.typeName = "Ground", .shortName = "Ground", .width = 10, .height = 10, .flags = "0100100",
                          .pads = {{0, -5, TERM}},
                          .lines = {{-4, 0, 4, 0}, {-2, 2, 2, 2}, {-0.5, 4, 0.5, 4}, {0, 0, 0, -5}}});
    // Wire has no size here; CircuitItemFactory sets its width, height, pads and line from its
    // length attribute.
    e[ID::Wire] = make({.typeName = "Wire", .shortName = "Wire", .flags = "0100000"});
    // The zigzag runs between the pads at x = ±10, with the pin-zero dot above the left lead.
    e[ID::Resistor] = make(
        {.typeName = "Resistor", .shortName = "R", .displayName = "Resistor", .category = "Passive", .width = 20,
         .height = 10, .flags = "1100011", .valueField = "Resistance", .pads = twoTerminals(),
         .fields = {N, S, {"Resistance", "Resistance", "Resistance", "(Ohm)", "1.0"}},
         .lines = polyline({{-10, 0}, {-6, 0}, {-5, -2}, {-3, 2}, {-1, -2}, {1, 2}, {3, -2}, {5, 2}, {6, 0}, {10, 0}}),
         .circles = {pinZeroDot()}});
    // Three half circles of radius 1.5 at x = -4.5, 0 and 4.5 cover -6 to 6, the inner ends of
    // leads(6).
    e[ID::Inductor] = make(
        {.typeName = "Inductor", .shortName = "L", .displayName = "Inductor", .category = "Passive", .width = 20,
         .height = 10, .flags = "1100011", .valueField = "Inductance", .pads = twoTerminals(),
         .fields = {N, S, {"Inductance", "Inductance", "Inductance", "(H)", "0.001"}},
         .lines = leads(6) + Lines{{-3, 0, -1.5, 0}, {1.5, 0, 3, 0}, {-6, 2.5, 6, 2.5}, {-6, 3.5, 6, 3.5}},
         .circles = {pinZeroDot(), arc(-4.5, 0, 1.5, 0, 180), arc(0, 0, 1.5, 0, 180), arc(4.5, 0, 1.5, 0, 180)}});
    // leads(1) ends on the two plates at x = ±1.
    e[ID::Capacitor] = make(
        {.typeName = "Capacitor", .shortName = "C", .displayName = "Capacitor", .category = "Passive", .width = 20,
         .height = 10, .flags = "1100011", .valueField = "Capacitance", .pads = twoTerminals(),
         .fields = {N, S, {"Capacitance", "Capacitance", "Capacitance", "(F)", "0.001"}},
         .lines = leads(1) + Lines{{-1, -4, -1, 4}, {1, -4, 1, 4}}, .circles = {pinZeroDot()}});
    // Four pads at the corners (±10, ±10); the windings are half circles of radius 1.5 on each
    // side of a four-line core, with dots at (±6, -8).
    e[ID::Transformer] = make(
        {.typeName = "Transformer", .shortName = "T", .displayName = "Transformer", .category = "Passive",
         .width = 20, .height = 30, .flags = "1100011", .valueField = "TurnsRatio",
         .pads = {{-10, -10, TERM}, {-10, 10, TERM}, {10, -10, TERM}, {10, 10, TERM}},
         .fields = {N, S, {"Turns Ratio", "TurnsRatio", "TurnsRatio", "", "1.0"}},
         .lines = polyline({{-10, -10}, {-3, -10}, {-3, -6}}) + Lines{{-3, -3, -3, -1.5}, {-3, 1.5, -3, 3}} +
                  polyline({{-3, 6}, {-3, 10}, {-10, 10}}) + polyline({{10, -10}, {3, -10}, {3, -6}}) +
                  Lines{{3, -3, 3, -1.5}, {3, 1.5, 3, 3}} + polyline({{3, 6}, {3, 10}, {10, 10}}) +
                  Lines{{-1.5, -7, -1.5, 7}, {-0.5, -7, -0.5, 7}, {0.5, -7, 0.5, 7}, {1.5, -7, 1.5, 7},
                        {-1.5, -7, 1.5, -7}, {-1.5, 7, 1.5, 7}},
         .circles = {arc(-3, -4.5, 1.5, 90, 180), arc(-3, 0, 1.5, 90, 180), arc(-3, 4.5, 1.5, 90, 180),
                     arc(3, -4.5, 1.5, 270, 180), arc(3, 0, 1.5, 270, 180), arc(3, 4.5, 1.5, 270, 180),
                     circle(-6, -8, 0.3), circle(6, -8, 0.3)}});

    // ---- sources and switches
    e[ID::Diode] = make({.typeName = "Diode", .shortName = "D", .displayName = "Diode", .category = "Switches",
                         .width = 20, .height = 10, .flags = "1100010", .pads = twoTerminals(), .fields = {N},
                         .lines = diodeBody()});
    // The taller plate at x = -2 and the shorter one at x = 2 sit on the ends of leads(2).
    e[ID::VoltageDC] = make(
        {.typeName = "VoltageDC", .shortName = "Vdc", .displayName = "DC Voltage", .category = "Sources",
         .width = 20, .height = 10, .flags = "1100011", .valueField = "Voltage", .pads = twoTerminals(),
         .fields = {N, S, {"Voltage", "Voltage", "Voltage", "(V)", "1.0"}},
         .lines = leads(2) + Lines{{-2, -4, -2, 4}, {2, -2, 2, 2}}});
    // The sine inside the circle of radius 4 is two half circles of radius 1 centred at x = ±1.
    e[ID::VoltageAC] = make(
        {.typeName = "VoltageAC", .shortName = "Vac", .displayName = "AC Voltage", .category = "Sources",
         .width = 20, .height = 10, .flags = "1100010", .pads = twoTerminals(),
         .fields = {N,
                    {"Amplitude", "Amplitude", "Voltage", "(V)", "1.0"},
                    {"Period", "Period", "SinePeriod", "(s)", "20e-3"},
                    {"Phase", "Phase", "PhaseShift", "(deg)", "0.0"}},
         .lines = leads(4),
         .circles = {circle(0, 0, 4), arc(-1, 0, 1, 0, 180), arc(1, 0, 1, 180, 180), pinZeroDot()}});
    e[ID::CurrentDC] = make(
        {.typeName = "CurrentDC", .shortName = "Idc", .displayName = "DC Current", .category = "Sources",
         .width = 20, .height = 10, .flags = "1100011", .valueField = "Current", .pads = twoTerminals(),
         .fields = {N, S, {"Current", "Current", "Current", "(A)", "1.0"}},
         .lines = leads(4) + Lines{{-2.5, 0, 2.5, 0}, {2.5, 0, 1, -1.5}, {2.5, 0, 1, 1.5}},
         .circles = {circle(0, 0, 4)}});
    // The control pad at (0, 10) sits on the bottom edge of the 20-high body, where the vertical
    // line from the blade ends.
    e[ID::Switch] = make({.typeName = "Switch", .shortName = "Sw", .displayName = "Switch", .category = "Switches",
                          .width = 20, .height = 20, .flags = "1100010",
                          .pads = {{-10, 0, TERM}, {10, 0, TERM}, {0, 10, DIN}}, .fields = {N},
                          .lines = leads(5) + Lines{{-5, 0, 4, -4}, {0, 10, 0, -1.5}}});
    // The gate polyline leaves the diode body at (3, 1) and ends on the control pad at (5, 10).
    e[ID::Thyristor] = make({.typeName = "Thyristor", .shortName = "Thy", .displayName = "Thyristor",
                             .category = "Switches", .width = 20, .height = 20, .flags = "1100010",
                             .pads = {{-10, 0, TERM}, {10, 0, TERM}, {5, 10, DIN}}, .fields = {N},
                             .lines = diodeBody() + polyline({{3, 1}, {5, 3}, {5, 10}})});
    // The gate pad sits on the bottom edge and the power pads on the side edges, as for Switch.
    e[ID::Mosfet] = make(
        {.typeName = "Mosfet", .shortName = "Q", .displayName = "Mosfet", .category = "Switches", .width = 20,
         .height = 20, .flags = "1100010", .pads = {{-10, 0, TERM}, {10, 0, TERM}, {0, 10, DIN}}, .fields = {N},
         .lines = Lines{{-4, 4, 4, 4}, {0, 4, 0, 10},                        // gate
                        {-4, 2, -2, 2}, {-1, 2, 1, 2}, {2, 2, 4, 2},          // channel
                        {-3, 2, -3, 0}, {-10, 0, -3, 0}, {3, 2, 3, 0}, {3, 0, 10, 0}} +
                  polyline({{-6, 0}, {-6, -5}, {-2, -5}}) + polyline({{2, -5}, {6, -5}, {6, 0}}) +  // body diode
                  Lines{{2, -7, 2, -3}, {2, -7, -2, -5}, {2, -3, -2, -5}, {-2, -7, -2, -3}}});

    // ---- signal processing
    e[ID::Amplifier] = make(
        {.typeName = "Amplifier", .shortName = "A", .displayName = "Differential Amplifier",
         .category = "Signal Processing", .width = 20, .height = 20, .flags = "1100011", .valueField = "Gain",
         .pads = {{-10, -3, TERM}, {-10, 3, TERM}, {10, 0, TERM}},
         .fields = {N, S, {"Gain", "Gain", "Gain", "(u)", "1.0"}, {"Offset", "Offset", "Offset", "(u)", "0.0"}},
         .lines = amplifierBody()});
    // The comparator reuses the amplifier body and adds a small step inside the triangle; its
    // output pad is digital, where the amplifier's is a terminal.
    e[ID::AnalogComparator] = make(
        {.typeName = "AnalogComparator", .shortName = "Acomp", .displayName = "Analog Comparator",
         .category = "Signal Processing", .width = 20, .height = 20, .flags = "1100010",
         .pads = {{-10, -3, TERM}, {-10, 3, TERM}, {10, 0, DOUT}}, .fields = {N},
         .lines = amplifierBody() + polyline({{-1, 1.5}, {1, 1.5}, {1, -1.5}, {3, -1.5}})});
    // The clock face is a circle of radius 3 at (-3, 0), with ticks at its quarter points and two
    // hands from its centre.
    e[ID::TimeToAnalog] = make(
        {.typeName = "TimeToAnalog", .shortName = "T2A", .displayName = "Time to Voltage",
         .category = "Signal Processing", .width = 20, .height = 20, .flags = "1100010", .pads = twoTerminals(),
         .fields = {N, {"Gain", "Gain", "Gain", "(u)", "1.0"}, {"Offset", "Offset", "Offset", "(V)", "0.0"}},
         .lines = box(-8, -8, 8, 8) + leads(8) +
                  Lines{{-3, 0, -3, -1.8}, {-3, 0, -1.8, 0},                                         // hands
                        {-3, -3, -3, -2.4}, {0, 0, -0.6, 0}, {-3, 3, -3, 2.4}, {-6, 0, -5.4, 0},      // ticks
                        {1, 0, 3.5, 0}, {3.5, 0, 2.5, -1}, {3.5, 0, 2.5, 1}},                         // arrow
         .circles = {circle(-3, 0, 3), circle(-3, 0, 0.3)}});
    // The measurement pad at (0, 10) is reached by a line from the bottom of the circle at y = 4.
    e[ID::CurrentMeasurement] = make(
        {.typeName = "CurrentMeasurement", .shortName = "AmpMeter", .displayName = "Current Meter",
         .category = "Signal Processing", .width = 20, .height = 10, .flags = "1100010",
         .pads = {{-10, 0, TERM}, {10, 0, TERM}, {0, 10, TERM}}, .fields = {N},
         .lines = leads(4) + Lines{{0, 4, 0, 10},                                  // measurement output
                                   {-2, 2, 0, -2}, {0, -2, 2, 2}, {-1, 0, 1, 0},    // "A"
                                   {-9, -2, -5, -2}, {-5, -2, -6, -3}, {-5, -2, -6, -1},  // current direction
                                   {-1, 10, 1, 10}},
         .circles = {circle(0, 0, 4)}});

    // ---- digital
    e[ID::PWM] = make({.typeName = "PWM", .shortName = "PWM", .displayName = "PWM", .category = "Digital",
                       .width = 20, .height = 20, .flags = "1100010", .pads = {{10, 0, TERM}},
                       .fields = {N,
                                  {"Duty Cycle", "DutyCycle", "DutyCycle", "(unitary)", "0.5"},
                                  {"Period", "Period", "Time", "(s)", "0.001"},
                                  {"Phase", "Phase", "Time", "(s)", "0.0"}},
                       .lines = box(-8, -8, 8, 8) + Lines{{8, 0, 10, 0}} +
                                polyline({{-6, 4}, {-4, 4}, {-4, -4}, {-1, -4}, {-1, 4}, {1, 4}, {1, -4}, {4, -4},
                                          {4, 4}, {6, 4}})});
    // Inside the box sit a triangle wave, a horizontal line across it at y = -3.5, and a pulse
    // below it.
    e[ID::PWMModulator] = make(
        {.typeName = "PWMModulator", .shortName = "PWMMod", .displayName = "PWM Modulator", .category = "Digital",
         .width = 20, .height = 20, .flags = "1100010", .pads = twoTerminals(),
         .fields = {N,
                    {"Reference", "Reference", "Voltage", "(V)", "1.0"},
                    {"Period", "Period", "Time", "(s)", "0.001"},
                    {"Phase", "Phase", "Time", "(s)", "0.0"}},
         .lines = box(-8, -8, 8, 8) + leads(8) + polyline({{-6, -1}, {-3, -6}, {0, -1}, {3, -6}, {6, -1}}) +
                  Lines{{-6, -3.5, 6, -3.5}} + polyline({{-6, 6}, {-2, 6}, {-2, 2}, {2, 2}, {2, 6}})});
    // A half circle of radius 6 centred at the origin closes the body from (0, -6) to (0, 6)
    // through (6, 0), where the output lead starts.
    e[ID::AndGate] = make({.typeName = "AndGate", .shortName = "And", .displayName = "And Gate", .category = "Digital",
                           .width = 20, .height = 20, .flags = "1100010", .pads = twoInputGate(), .fields = {N},
                           .lines = polyline({{0, -6}, {-6, -6}, {-6, 6}, {0, 6}}) +
                                    Lines{{-10, -3, -6, -3}, {-10, 3, -6, 3}, {6, 0, 10, 0}},
                           .circles = {arc(0, 0, 6, 270, 180)}});
    e[ID::OrGate] = make({.typeName = "OrGate", .shortName = "Or", .displayName = "Or Gate", .category = "Digital",
                          .width = 20, .height = 20, .flags = "1100010", .pads = twoInputGate(), .fields = {N},
                          .lines = orGateBody(), .circles = orGateCurves()});
    // Xor adds a copy of the back arc centred 2 units further left, so its ends fall at (-8, ±6).
    Circles xorCurves = orGateCurves();
    xorCurves.push_back(arc(-16, 0, 10, 323.13, 73.74));
    e[ID::XorGate] = make({.typeName = "XorGate", .shortName = "Xor", .displayName = "Xor Gate", .category = "Digital",
                           .width = 20, .height = 20, .flags = "1100010", .pads = twoInputGate(), .fields = {N},
                           .lines = orGateBody(), .circles = xorCurves});
    // The bubble of radius 1 at x = 6 fills the gap between the triangle tip at 5 and the output
    // lead, which starts at 7.
    e[ID::NotGate] = make({.typeName = "NotGate", .shortName = "Not", .displayName = "Not Gate", .category = "Digital",
                           .width = 20, .height = 20, .flags = "1100010", .pads = {{-10, 0, DIN}, {10, 0, DOUT}},
                           .fields = {N},
                           .lines = Lines{{-6, -6, -6, 6}, {-6, -6, 5, 0}, {-6, 6, 5, 0}, {-10, 0, -6, 0}, {7, 0, 10, 0}},
                           .circles = {circle(6, 0, 1)}});
    // The S and R inputs at y = -4 and 4 are labelled inside the box.
    e[ID::Latch] = make({.typeName = "Latch", .shortName = "Latch", .displayName = "Latch", .category = "Digital",
                         .width = 20, .height = 20, .flags = "1100010",
                         .pads = {{-10, -4, DIN}, {-10, 4, DIN}, {10, 0, DOUT}}, .fields = {N},
                         .lines = box(-7, -8, 7, 8) + Lines{{-10, -4, -7, -4}, {-10, 4, -7, 4}, {7, 0, 10, 0}},
                         .texts = {{-5, -4, "S"}, {-5, 4, "R"}}});

    // ---- board ports
    e[ID::AnalogInput] = make({.typeName = "AnalogInput", .shortName = "AIn", .displayName = "Analog Input",
                               .category = "IO", .width = 20, .height = 10, .flags = "1100010",
                               .pads = {{10, 0, TERM}}, .fields = analogPortFields("AIPort"),
                               .lines = analogPortSymbol(), .circles = analogPortWave()});
    // The analog input and output ports differ only in their names and in the port type passed to
    // analogPortFields; each has a single pad at the right tip.
    e[ID::AnalogOutput] = make({.typeName = "AnalogOutput", .shortName = "AOut", .displayName = "Analog Output",
                                .category = "IO", .width = 20, .height = 10, .flags = "1100010",
                                .pads = {{10, 0, TERM}}, .fields = analogPortFields("AOPort"),
                                .lines = analogPortSymbol(), .circles = analogPortWave()});
    // The digital port pads use DIN or DOUT where the analog ones use TERM.
    e[ID::DigitalInput] = make({.typeName = "DigitalInput", .shortName = "DIn", .displayName = "Digital Input",
                                .category = "IO", .width = 20, .height = 10, .flags = "1100010",
                                .pads = {{10, 0, DIN}}, .fields = {{"Port", "Port", "DIPort", "", "-1"}},
                                .lines = digitalPortSymbol()});
    e[ID::DigitalOutput] = make({.typeName = "DigitalOutput", .shortName = "DOut", .displayName = "Digital Output",
                                 .category = "IO", .width = 20, .height = 10, .flags = "1100010",
                                 .pads = {{10, 0, DOUT}}, .fields = {{"Port", "Port", "DOPort", "", "-1"}},
                                 .lines = digitalPortSymbol()});

    // ---- motors and batteries
    e[ID::DCMotor] = make(
        {.typeName = "DCMotor", .shortName = "DCM", .displayName = "DC Motor", .category = "Motors", .width = 50,
         .height = 30, .flags = "1000010",
         .pads = {{-25, -5, TERM}, {-25, 5, TERM}, {25, -7, TERM}, {25, 0, TERM}, {25, 7, TERM}},
         .fields = Fields{N,
                          {"Armature Resistance", "Resistance", "Resistance", "(Ohm)", ""},
                          {"Armature Inductance", "Inductance", "Inductance", "(H)", ""},
                          {"Ke", "Ke", "Gain", "(V•s/rad)", ""},
                          {"Kt", "Kt", "Gain", "(N•m/A)", ""}} +
                   motorMechanics(),
         .lines = motorHousing() + Lines{{-25, -5, -20, -5}, {-25, 5, -20, 5}, {-8.5, -2, -8.5, 2}, {8.5, -2, 8.5, 2}},
         .circles = {circle(0, 0, 8), circle(0, 0, 1.5), arc(0, 0, 10, 30, 120), circle(-25, -5, 0.3),
                     circle(-25, 5, 0.3), circle(25, -7, 0.3), circle(25, 0, 0.3), circle(25, 7, 0.3)},
         .texts = Texts{{-19, -5, "+"}, {-19, 5, "-"}} + mechanicalOutputs()});
    // PMSM and BLDCM are identical apart from their names.
    e[ID::PMSM] = make(threePhaseMotor("PMSM", "PMS Motor", synchronousMotorFields()));
    // ACIM puts its own inductance and resistance fields ahead of the shared mechanics.
    e[ID::ACIM] = make(threePhaseMotor(
        "ACIM", "AC Induction Motor",
        Fields{N,
               {"Leakage Stator Inductance", "LeakageStatorInductance", "Inductance", "(H)", ""},
               {"Leakage Rotor Inductance", "LeakageRotorInductance", "Inductance", "(H)", ""},
               {"Magnetizing Inductance", "MagInductance", "Inductance", "(H)", ""},
               {"Stator Resistance", "StatorResistance", "Resistance", "(Ohm)", ""},
               {"Rotor Resistance", "RotorResistance", "Resistance", "(Ohm)", ""}} +
            motorMechanics()));
    e[ID::BLDCM] = make(threePhaseMotor("BLDCM", "BLDC Motor", synchronousMotorFields()));
    e[ID::Cell] = make({.typeName = "Cell", .shortName = "Cell", .displayName = "Battery Cell", .category = "Batteries",
                        .width = 20, .height = 10, .flags = "1100010", .pads = twoTerminals(), .fields = {N},
                        .lines = leads(1) + Lines{{-1, -4, -1, 4}, {1, -2, 1, 2}}});
    e[ID::LeadBatt] = make({.typeName = "LeadBatt", .shortName = "LeadBatt", .displayName = "Lead Cell",
                            .category = "Batteries", .width = 20, .height = 10, .flags = "1100010",
                            .pads = twoTerminals(), .fields = {N},
                            .lines = leads(4) + Lines{{-4, -4, -4, 4}, {-2, -2, -2, 2}, {-2, 0, 2, 0}, {2, -4, 2, 4},
                                                      {4, -2, 4, 2}}});

    // ---- nets, blocks and hierarchy
    e[ID::Label] = make({.typeName = "Label", .shortName = "Label", .width = 20, .height = 8, .flags = "0100010",
                         .pads = {{0, 0, NET}}, .fields = {{"Net", "Net", "LabelName", "", "NewLabel"}}});
    // Block and CBlock differ only in name and in the label of their FileName field, the attribute
    // CircuitItemFactory reads the source path from; the factory resets their size and pads.
    e[ID::Block] = make({.typeName = "Block", .shortName = "Block", .width = 64, .height = 30, .flags = "0100010",
                         .fields = {N, {"Verilog File", "FileName", "FileName", "", ""}}, .lines = outlineOnly()});
    e[ID::CBlock] = make({.typeName = "CBlock", .shortName = "CBlock", .width = 64, .height = 30, .flags = "0100010",
                          .fields = {N, {"C File", "FileName", "FileName", "", ""}}, .lines = outlineOnly()});
    // The HierarchicalSheet attribute names the sheet whose pins CircuitItemFactory turns into
    // pads.
    e[ID::HierarchicalSheet] = make(
        {.typeName = "HierarchicalSheet", .shortName = "HierarchicalSheet", .width = 64, .height = 30,
         .flags = "0100010", .fields = {N, {"Sheet", "HierarchicalSheet", "HierarchicalSheet", "", ""}},
         .lines = outlineOnly()});
    // CircuitItemFactory clears this entry's outline line whenever it updates the item.
    e[ID::HierarchicalPin] = make({.typeName = "HierarchicalPin", .shortName = "HierarchicalPin", .width = 20,
                                   .height = 8, .flags = "0100010", .pads = {{0, 0, NET}},
                                   .fields = {{"Pin Name", "Name", "ItemName", "", "NewPin"}},
                                   .lines = outlineOnly()});
    return e;
}

}  // namespace

// specByName and idByName are built from specs, so specs must be complete first; specByName points
// into that vector and stays valid only while the vector is not resized.
CircuitItemsSpec::CircuitItemsSpec()
    : specs(buildEntries()),
      specByName(catalog_detail::specsByName(specs)),
      idByName(catalog_detail::idsByName<ID>(specs)) {}

}  // namespace torvex
