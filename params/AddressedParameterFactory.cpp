/*
 * Maps a parameter type name to a constructor through the kKinds table. Fixed-point kinds share
 * one template that passes the row's unit, scale, inversion and sign, then sets the display unit.
 * The other kinds build from the address alone. createAddressedParameter looks up a row, falling
 * back to BoolParameter, and calls its make. signalKind builds a throwaway parameter at address 0
 * to read its unit and value range, narrowed by the row's limit.
 */
#include "params/AddressedParameterFactory.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>

#include "params/BoolParameter.h"
#include "params/IntegerParameter.h"
#include "params/MultiParam.h"
#include "params/UnitParameters.h"

namespace torvex {

namespace {

using Created = std::unique_ptr<ConfigParameter>;

// The board steps every 10 ns.
constexpr double kStepTime = 1e-8;
// Reciprocal kinds count 1/x in board steps: 65535 × 10 ns.
constexpr double kReciprocalScale = 6.5535e-4;
// A time's word is the time in board steps: 1 / 6.5535e-4.
constexpr double kTimeScale = 1525.9021896696422;
// A phase's std value is in turns: 1/360 per degree.
constexpr double kDegreeScale = 0.002777777777777778;

constexpr double kUnbounded = std::numeric_limits<double>::infinity();
constexpr bool kInverted = true;
constexpr bool kSigned = true;

// One row per type name. Fixed-point rows carry their encoding; the others
// build from the address alone.
struct ParameterKind {
    // Matched exactly and case-sensitively against the requested type.
    std::string_view typeName;
    // Receives its own row, so the shared template can read the encoding fields.
    Created (*make)(const ParameterKind& kind, int address);
    const char* unit = "";
    double scale = 1.0;
    bool inverted = false;
    bool isSigned = false;
    // Rows that give no shown unit, such as Voltage, display "u".
    const char* displayUnit = "u";
    // The unbounded default leaves a kind's own range unchanged when intersected. DutyCycle is the
    // only row that narrows it, to 0..1.
    ValueRange limit = {-kUnbounded, kUnbounded, false};
};

template <class Unit>
Created makeFixedPoint(const ParameterKind& kind, int address) {
    auto parameter = std::make_unique<Unit>(address, kind.unit, kind.scale, 0.0, kind.inverted, kind.isSigned);
    parameter->setDisplayUnit(kind.displayUnit);
    return parameter;
}

// These constructors ignore the row; only the address and, for SinePeriod, kStepTime are passed.
Created makeResistance(const ParameterKind&, int address) { return std::make_unique<Resistance>(address); }
Created makeSinePeriod(const ParameterKind&, int address) { return std::make_unique<SinePeriod>(address, kStepTime); }
Created makeBool(const ParameterKind&, int address) { return std::make_unique<BoolParameter>(address); }
Created makeInteger(const ParameterKind&, int address) { return std::make_unique<IntegerParameter>(address); }

// clang-format off
constexpr ParameterKind kKinds[] = {
    // type name      constructor                   unit          scale             inverted    signed   shown unit
    {"Voltage",       makeFixedPoint<Voltage>,      "V",          1.0,              false,      kSigned},
    {"Current",       makeFixedPoint<Current>,      "A",          1.0,              false,      kSigned, "A"},
    {"Capacitance",   makeFixedPoint<Capacitance>,  "F",          kReciprocalScale, kInverted,  false},
    {"Inductance",    makeFixedPoint<Inductance>,   "H",          kReciprocalScale, kInverted,  false},
    {"TurnsRatio",    makeFixedPoint<TurnsRatio>,   "u",          1.0,              false,      false},
    {"Time",          makeFixedPoint<Time>,         "s",          kTimeScale,       false,      false},
    {"PhaseShift",    makeFixedPoint<PhaseShift>,   "deg",        kDegreeScale,     false,      kSigned},
    {"Gain",          makeFixedPoint<Gain>,         "u",          1.0,              false,      kSigned},
    {"Offset",        makeFixedPoint<Offset>,       "u",          1.0,              false,      kSigned},
    {"DutyCycle",     makeFixedPoint<DutyCycle>,    "u",          1.0,              false,      false,   "u",  {0.0, 1.0, false}},
    {"Inertia",       makeFixedPoint<Inertia>,      "Kg\u00B7m^2", kReciprocalScale, kInverted,  false},
    {"Friction",      makeFixedPoint<Friction>,     "N\u00B7m\u00B7s/rad", 1.0,     false,      false},
    {"Torque",        makeFixedPoint<Torque>,       "N\u00B7m",   1.0,              false,      kSigned},
    {"Flux",          makeFixedPoint<Flux>,         "Wb/rad",     1.0,              false,      kSigned},
    {"Resistance",    makeResistance},
    {"SinePeriod",    makeSinePeriod},
    {"BoolParameter", makeBool},
    {"Integer",       makeInteger},
};
// clang-format on

constexpr bool namesAreUnique() {
    for (auto a = std::begin(kKinds); a != std::end(kKinds); ++a) {
        for (auto b = a + 1; b != std::end(kKinds); ++b) {
            if (a->typeName == b->typeName) return false;
        }
    }
    return true;
}
// With a repeated name, kindOf would always return the first row and the second would never be
// reached.
static_assert(namesAreUnique(), "each type name selects one kind");

// Unknown type names are taken as booleans.
const ParameterKind& kindOf(std::string_view typeName) {
    auto found = std::ranges::find(kKinds, typeName, &ParameterKind::typeName);
    if (found != std::end(kKinds)) return *found;
    // The BoolParameter row is in the table, so this lookup always finds it: a misspelt "Voltag"
    // yields a BoolParameter.
    return *std::ranges::find(kKinds, std::string_view("BoolParameter"), &ParameterKind::typeName);
}

}  // namespace

std::unique_ptr<ConfigParameter> AddressedParameterFactory::createAddressedParameter(const std::string& type,
                                                                                     int address) const {
    const ParameterKind& kind = kindOf(type);
    return kind.make(kind, address);
}

AddressedParameterFactory::SignalKind AddressedParameterFactory::signalKind(const std::string& type) const {
    const ParameterKind& kind = kindOf(type);
    // This parameter exists only to query its unit and range, and it is destroyed when the
    // function returns.
    const std::unique_ptr<ConfigParameter> parameter = kind.make(kind, 0);
    // For "DutyCycle", the parameter's own range is clipped to 0..1 before being returned.
    return {parameter->valueUnit(), parameter->valueRange().intersect(kind.limit)};
}

}  // namespace torvex
