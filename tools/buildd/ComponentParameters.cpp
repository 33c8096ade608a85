/*
 * Maps each component type name to its ordered list of parameter fields. The map is built once, on
 * first use, and is only read after that. Several types reuse the same field lists: gain and
 * offset for amplifiers and board ports, and inertia, friction and torque added after each motor's
 * electrical fields. A type with no entry gets a shared empty list, not an error.
 */
#include "ComponentParameters.h"

#include <map>

namespace torvex::buildd {

namespace {

using Fields = std::vector<ParameterField>;

// Shared by Amplifier, TimeToAnalog, AnalogInput and AnalogOutput, so all four expose the same two
// fields with the same defaults.
const Fields kGainOffset{{"Gain", "Gain", "1.0"}, {"Offset", "Offset", "0.0"}};
// Appended after the electrical fields of every motor type; like those electrical fields, they
// have empty defaults.
const Fields kMechanics{{"J", "Inertia", ""}, {"B", "Friction", ""}, {"T", "Torque", ""}};

// Takes `first` by value so it can append in place and return the result; the fields of `first`
// come before those of `second`.
Fields concat(Fields first, const Fields& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Function-local statics are built on the first call, so construction order across translation
// units cannot matter, and every call returns the same map.
const std::map<std::string, Fields>& table() {
    // PMSM and BLDCM share this list: four electrical fields followed by the three mechanical
    // ones, seven in all.
    static const Fields kSynchronousMotor = concat({{"DirectInductance", "Inductance", ""},
                                                    {"QuadInductance", "Inductance", ""},
                                                    {"StatorResistance", "Resistance", ""},
                                                    {"Flux", "Flux", ""}},
                                                   kMechanics);
    static const std::map<std::string, Fields> fields{
        {"Resistor", {{"Resistance", "Resistance", "1.0"}}},
        {"Inductor", {{"Inductance", "Inductance", "0.001"}}},
        {"Capacitor", {{"Capacitance", "Capacitance", "0.001"}}},
        {"Transformer", {{"TurnsRatio", "TurnsRatio", "1.0"}}},
        {"VoltageDC", {{"Voltage", "Voltage", "1.0"}}},
        {"VoltageAC", {{"Amplitude", "Voltage", "1.0"}, {"Period", "SinePeriod", "20e-3"}, {"Phase", "PhaseShift", "0.0"}}},
        {"CurrentDC", {{"Current", "Current", "1.0"}}},
        {"Amplifier", kGainOffset},
        {"TimeToAnalog", kGainOffset},
        {"PWM", {{"DutyCycle", "DutyCycle", "0.5"}, {"Period", "Time", "0.001"}, {"Phase", "Time", "0.0"}}},
        {"PWMModulator", {{"Reference", "Voltage", "1.0"}, {"Period", "Time", "0.001"}, {"Phase", "Time", "0.0"}}},
        {"AnalogInput", kGainOffset},
        {"AnalogOutput", kGainOffset},
        {"DCMotor", concat({{"Resistance", "Resistance", ""},
                            {"Inductance", "Inductance", ""},
                            {"Ke", "Gain", ""},
                            {"Kt", "Gain", ""}},
                           kMechanics)},
        {"PMSM", kSynchronousMotor},
        {"BLDCM", kSynchronousMotor},
        {"ACIM", concat({{"LeakageStatorInductance", "Inductance", ""},
                         {"LeakageRotorInductance", "Inductance", ""},
                         {"MagInductance", "Inductance", ""},
                         {"StatorResistance", "Resistance", ""},
                         {"RotorResistance", "Resistance", ""}},
                        kMechanics)},
    };
    return fields;
}

}  // namespace

// The returned reference points into static storage and stays valid for the program's lifetime; a
// type that is not in the map gets `none`.
const std::vector<ParameterField>& parameterFieldsOf(const std::string& componentType) {
    static const Fields none;
    auto found = table().find(componentType);
    return found == table().end() ? none : found->second;
}

}  // namespace torvex::buildd
