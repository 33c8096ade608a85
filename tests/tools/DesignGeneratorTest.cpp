/*
 * Tests generateDesign by feeding it netlist YAML assembled from plain Part lists and checking the
 * board image text and the interface table it returns. netlistText turns the parts into the
 * components, nets and aliases maps the generator parses. userSignals reduces the interface file
 * to the design's own rows so that tests can compare them as values. The tests cover the circuit
 * and program image formats, the ports of Verilog and C blocks, netlists the solver must refuse
 * with the offending component named, text that is not UTF-8, odd names and floating parts, and
 * the size limit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <map>
#include <string>
#include <vector>

#include "DesignGenerator.h"

using namespace torvex::buildd;
using ::testing::HasSubstr;

namespace {

// A component as the netlist file lists it: the net of each pin ("" for none).
struct Part {
    std::string name;
    std::string type;
    std::vector<std::string> nets;
    // Defaults to no attributes, so most parts in the tests leave it out and the generator falls
    // back on its own parameter values.
    std::map<std::string, std::string> attributes = {};
};

// Emits the components map first, then the nets map gathered while walking the pins, then the
// aliases map (alias name to net name). For example, buck() yields a net "out" listing L1 pin 1,
// C1 pin 0 and Rload pin 0.
std::string netlistText(const std::vector<Part>& parts, const std::map<std::string, std::string>& aliases = {}) {
    YAML::Emitter out;
    // A std::map, so nets come out sorted by name whatever order the parts list them in.
    std::map<std::string, std::vector<std::pair<std::string, int>>> nets;
    out << YAML::BeginMap << YAML::Key << "components" << YAML::Value << YAML::BeginMap;
    for (const Part& part : parts) {
        out << YAML::Key << part.name << YAML::Value << YAML::BeginMap;
        out << YAML::Key << "type" << YAML::Value << part.type << YAML::Key << "pins" << YAML::Value << YAML::BeginSeq;
        for (int pin = 0; pin < static_cast<int>(part.nets.size()); ++pin) {
            // Pins are numbered from 0 in the order of Part::nets, and each carries a pin_type of
            // 0.
            out << YAML::BeginMap << YAML::Key << "number" << YAML::Value << pin << YAML::Key << "pin_type"
                << YAML::Value << 0 << YAML::Key << "owner_name" << YAML::Value << part.name << YAML::EndMap;
            // An empty net name leaves the pin in the component's list but on no net, which is how
            // the tests make an open pin.
            if (!part.nets[pin].empty()) nets[part.nets[pin]].emplace_back(part.name, pin);
        }
        out << YAML::EndSeq << YAML::Key << "attributes" << YAML::Value << YAML::BeginMap;
        for (const auto& [key, value] : part.attributes) out << YAML::Key << key << YAML::Value << value;
        out << YAML::EndMap << YAML::EndMap;
    }
    out << YAML::EndMap << YAML::Key << "nets" << YAML::Value << YAML::BeginMap;
    for (const auto& [net, pins] : nets) {
        out << YAML::Key << net << YAML::Value << YAML::BeginSeq;
        for (const auto& [owner, pin] : pins)
            out << YAML::BeginMap << YAML::Key << "number" << YAML::Value << pin << YAML::Key << "owner_name"
                << YAML::Value << owner << YAML::EndMap;
        out << YAML::EndSeq;
    }
    out << YAML::EndMap << YAML::Key << "aliases" << YAML::Value << YAML::BeginMap;
    for (const auto& [alias, net] : aliases) out << YAML::Key << alias << YAML::Value << net;
    out << YAML::EndMap << YAML::EndMap;
    return out.c_str();
}

// The demo's power stage: a PWM-driven MOSFET, freewheeling diode, LC filter, loads.
std::vector<Part> buck() {
    // Each Part lists its nets in pin order, with "GND" as the ground net; Q1 has no attributes,
    // so it takes the generator's defaults.
    return {
        {"Vin", "VoltageDC", {"in", "GND"}, {{"Voltage", "24.0"}}},
        {"Q1", "Mosfet", {"in", "sw", "gate"}},
        {"D1", "Diode", {"GND", "sw"}},
        {"L1", "Inductor", {"sw", "out"}, {{"Inductance", "100e-6"}}},
        {"C1", "Capacitor", {"out", "GND"}, {{"Capacitance", "220e-6"}}},
        {"Rload", "Resistor", {"out", "GND"}, {{"Resistance", "5"}}},
        {"PWM1", "PWM", {"gate"}, {{"DutyCycle", "0.5"}, {"Period", "10e-6"}}},
    };
}

// One row of the interface table, reduced to what the tests compare; the defaulted operator== lets
// whole vectors be checked with EXPECT_EQ.
struct Entry {
    std::string name, type;
    int address;
    bool w;
    bool operator==(const Entry&) const = default;
};

// Lets gtest print an Entry readably when a comparison fails, instead of dumping raw bytes.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.name << " " << e.type << " @" << e.address << (e.w ? " w" : ""); }

// The design's own signals (from 0x0100), in table order.
std::vector<Entry> userSignals(const GeneratedDesign& design) {
    std::vector<Entry> entries;
    // Rows below 0x100 are the board's control signals (see controlSignals), so they are left out
    // here.
    for (const YAML::Node& n : YAML::Load(design.interfaceYml)["translators"])
        if (n["address"].as<int>() >= 0x100)
            entries.push_back({n["name"].as<std::string>(), n["type"].as<std::string>(), n["address"].as<int>(),
                               n["w"].as<bool>()});
    return entries;
}

TEST(DesignGeneratorTest, CircuitImageRunsTheNetlistWithParametersInRegisters) {
    // The alias "vout" names the same node as "out", so it is expected on node 2's line and gets a
    // probe of its own.
    const GeneratedDesign design = generateDesign(netlistText(buck(), {{"vout", "out"}}));
    // The expected text gives ground node 0 and numbers the other nets in name order (in 1, out 2,
    // sw 3). Numeric values are written back in the generator's own form, for example 100e-6 as
    // 1e-04 and 220e-6 as 0.00022.
    EXPECT_EQ(design.image,
              "TVXSIM2\n"
              "step 1e-06\n"
              "node 1 in\n"
              "node 2 out vout\n"
              "node 3 sw\n"
              "V Vin 1 0 dc 24 reg 0x0100 Voltage\n"
              "S Q1 1 3 gate gate ron 0.01 roff 1e6 body 0.7 0.01\n"
              "D D1 0 3 vf 0.7 ron 0.01 roff 1e6\n"
              "L L1 3 2 1e-04 reg 0x0101 Inductance\n"
              "C C1 2 0 0.00022 reg 0x0102 Capacitance\n"
              "R Rload 2 0 5 reg 0x0103 Resistance\n"
              "pwm gate duty 0.5 period 1e-05 phase 0 reg 0x0105 DutyCycle 0x0106 Time 0x0107 Time\n"
              "probe 0x0108 Integer d gate\n"
              "probe 0x0109 Voltage v 1 0\n"
              "probe 0x010a Voltage v 2 0\n"
              "probe 0x010b Voltage v 2 0\n"
              "probe 0x010c Voltage v 3 0\n"
              "probe 0x010d Current i L1\n"
              "probe 0x010e Voltage v 2 0\n");
    // Parameters are writable rows; probes are read-only. C1.v reads the same node pair as out, "v
    // 2 0".
    EXPECT_EQ(userSignals(design), (std::vector<Entry>{{"Vin.Voltage", "Voltage", 0x100, true},
                                                       {"L1.Inductance", "Inductance", 0x101, true},
                                                       {"C1.Capacitance", "Capacitance", 0x102, true},
                                                       {"Rload.Resistance", "Resistance", 0x103, true},
                                                       {"PWM1.DutyCycle", "DutyCycle", 0x105, true},
                                                       {"PWM1.Period", "Time", 0x106, true},
                                                       {"PWM1.Phase", "Time", 0x107, true},
                                                       {"gate", "Integer", 0x108, false},
                                                       {"in", "Voltage", 0x109, false},
                                                       {"out", "Voltage", 0x10a, false},
                                                       {"vout", "Voltage", 0x10b, false},
                                                       {"sw", "Voltage", 0x10c, false},
                                                       {"L1.i", "Current", 0x10d, false},
                                                       {"C1.v", "Voltage", 0x10e, false}}));
}

// Both formats place the parameters alike; a program drives only the AC sources.
TEST(DesignGeneratorTest, ProgramImageKeepsTheSameParameterAddresses) {
    std::vector<Part> parts = buck();
    // Adds an AC source on its own net in2, so the program format has something to drive.
    parts.push_back({"Vac", "VoltageAC", {"in2", "GND"}, {{"Amplitude", "10"}, {"Period", "0.02"}}});
    parts.push_back({"Rac", "Resistor", {"in2", "GND"}});
    const GeneratedDesign program = generateDesign(netlistText(parts), ImageFormat::Program);
    const GeneratedDesign circuit = generateDesign(netlistText(parts));
    // Only the AC source appears in the program image; the DC parts and the passive parts leave no
    // lines in it.
    EXPECT_EQ(program.image, "TVXSIM1\nsine 0x010c 655350 0.02\n");
    const std::vector<Entry> programSignals = userSignals(program);
    std::vector<Entry> circuitSignals = userSignals(circuit);
    ASSERT_GT(circuitSignals.size(), programSignals.size());
    // The program's rows must be an exact prefix of the circuit's, so parameter addresses do not
    // move between the two formats.
    EXPECT_EQ(std::vector<Entry>(circuitSignals.begin(), circuitSignals.begin() + programSignals.size()), programSignals);
    // Index 10 is the eleventh user row, 0x10c, where the program format puts the output of the
    // sine source.
    EXPECT_EQ(programSignals[10], (Entry{"Vac.out", "Voltage", 0x10c, false}));
    // In the circuit format the same source takes three parameter registers, 0x0108, 0x0109 and
    // 0x010b, and 0x010c becomes a probe of node 2, the net in2.
    EXPECT_THAT(circuit.image, HasSubstr("V Vac 2 0 sine 10 0.02 0 reg 0x0108 Voltage 0x0109 SinePeriod 0x010b PhaseShift\n"));
    EXPECT_THAT(circuit.image, HasSubstr("probe 0x010c Voltage v 2 0\n"));
}

// A script plays a user block: its outputs are writable, its inputs probes.
TEST(DesignGeneratorTest, BlockOutputsAreWritableAndInputsProbed) {
    // Ten ports: the four before clk become pins, and the last six are the clocking ports, which
    // get none.
    const std::string verilog =
        "module pwm(input [31:0] duty, input enable, output gate, output [31:0] level,\n"
        "  input clk, input prop, input phy_clk, input phy_update, input [31:0] dt, input reset);\nendmodule\n";
    // AnalogInputs become the C block's inputs and AnalogOutputs its outputs, one pin each in enum
    // order.
    const std::string c = "typedef enum { VOUT } AnalogInputs;\ntypedef enum { DUTY } AnalogOutputs;\n";
    // The Verilog block's fourth pin, for level, is left open with "".
    std::vector<Part> parts{
        {"Vs", "VoltageDC", {"vout", "GND"}},
        {"ctl", "CBlock", {"vout", "duty"}, {{"Content", c}}},
        {"mod", "Block", {"duty", "en", "gate", ""}, {{"Content", verilog}}},
        {"Q1", "Switch", {"vout", "GND", "gate"}},
        {"En", "DigitalInput", {"en"}},
        {"Ain", "AnalogInput", {"_$$UNNAMED_Ain.0"}},
        {"Out", "DigitalOutput", {"gate"}, {{"Port", "2"}}},
        {"Aout", "AnalogOutput", {"vout"}},
    };
    const GeneratedDesign design = generateDesign(netlistText(parts));
    std::map<std::string, Entry> byName;
    for (const Entry& e : userSignals(design)) byName.emplace(e.name, e);
    // One-bit ports come out as Integer and 32-bit ports as Voltage. A block output is writable
    // because the script plays the block, and a block input is read-only.
    for (const auto& [name, type, writable] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"ctl.VOUT", "Voltage", false},
             {"ctl.DUTY", "Voltage", true},
             {"mod.duty", "Voltage", false},
             {"mod.enable", "Integer", false},
             {"mod.gate", "Integer", true},
             {"mod.level", "Voltage", true},
             {"en", "Integer", true},  // an input port's value takes the name of its net
             {"Ain.value", "Voltage", true},
             {"DigitalOutput2.out", "Integer", false},  // a port with a number goes by it
             {"Aout.out", "Voltage", false}}) {
        ASSERT_TRUE(byName.contains(name)) << name << "\n" << design.interfaceYml;
        EXPECT_EQ(byName[name].type, type) << name;
        EXPECT_EQ(byName[name].w, writable) << name;
    }
    // The block's one-bit output and the DigitalInput both drive logic nets, so each is expected
    // as a din line.
    EXPECT_THAT(design.image, HasSubstr("din mod.gate gate 0 reg " ));
    EXPECT_THAT(design.image, HasSubstr("din En en 0 reg "));
}

TEST(DesignGeneratorTest, NetlistsTheSolverCannotRunFailNamingTheComponent) {
    // Copies buck() and appends the extra parts, so each case differs from a netlist that builds
    // by only the part under test.
    auto with = [](std::vector<Part> extra) {
        std::vector<Part> parts = buck();
        parts.insert(parts.end(), extra.begin(), extra.end());
        return parts;
    };
    struct Case {
        const char* what;
        std::vector<Part> parts;
        const char* error;
    };
    // Each case holds only a substring of the message, because the generator may add detail after
    // the part name.
    const std::vector<Case> cases{
        {"unknown type", with({{"X1", "Flux capacitor", {"out", "GND"}}}), "X1: unknown component type Flux capacitor"},
        {"motor model of a later version", with({{"M1", "PMSM", {"out", "GND", "sw"}}}), "M1: the virtual board's solver"},
        {"zero resistance", with({{"R2", "Resistor", {"out", "GND"}, {{"Resistance", "0"}}}}), "R2: Resistance must be positive"},
        {"negative inductance", with({{"L2", "Inductor", {"out", "GND"}, {{"Inductance", "-1e-3"}}}}),
         "L2: Inductance must be positive"},
        {"NaN capacitance", with({{"C2", "Capacitor", {"out", "GND"}, {{"Capacitance", "nan"}}}}),
         "C2: Capacitance is not a number"},
        {"infinite voltage", with({{"V2", "VoltageDC", {"x", "GND"}, {{"Voltage", "inf"}}}}), "V2: Voltage is not a number"},
        {"text for a value", with({{"R2", "Resistor", {"out", "GND"}, {{"Resistance", "five"}}}}),
         "R2: Resistance is not a number"},
        {"duty cycle above one", with({{"P2", "PWM", {"g2"}, {{"DutyCycle", "1.5"}}}}), "P2: DutyCycle must be within 0..1"},
        {"two sources in parallel", with({{"V2", "VoltageDC", {"GND", "in"}}}), "V2: voltage sources form a loop"},
        {"a shorted source", with({{"V2", "VoltageDC", {"x", "x"}}}), "V2: voltage sources form a loop"},
        {"current source into an open node", with({{"I2", "CurrentDC", {"open", "GND"}}}),
         "I2: current source into an open node"},
        {"current source with an open pin", with({{"I2", "CurrentDC", {"out", ""}}}), "I2: current source into an open node"},
        {"two drivers on one logic net", with({{"P2", "PWM", {"gate"}}}), "P2: net gate is already driven by PWM1"},
        {"a gate net used as a node", with({{"R2", "Resistor", {"gate", "GND"}}}),
         "net gate is both a circuit node and a logic signal"},
        {"a Verilog block without clocking ports", with({{"B1", "Block", {"x"}, {{"Content", "module m(input a);\nendmodule\n"}}}}),
         "B1: the module does not end with the clocking ports"},
    };
    // SCOPED_TRACE labels every failure with the case name, since all cases share one loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            generateDesign(netlistText(c.parts));
            // Reached only when no exception was thrown; an exception other than DesignError
            // escapes the loop and fails the test.
            ADD_FAILURE() << "built";
        } catch (const DesignError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.error));
        }
    }
}

// What the service writes back into YAML must be Unicode text.
TEST(DesignGeneratorTest, NamesAndValuesThatAreNotUtf8AreRefused) {
    // One string puts the bytes in a component name and the other in an attribute value; both must
    // be refused before any further work.
    for (const std::string& text : {std::string("components:\n  R\xff:\n    type: Resistor\n"),
                                    std::string("components:\n  R1:\n    type: Resistor\n    attributes: {Resistance: \"1\xc0\xaf\"}\n")}) {
        try {
            generateDesign(text);
            ADD_FAILURE() << "built";
        } catch (const DesignError& e) {
            EXPECT_THAT(e.what(), HasSubstr("is not UTF-8 text"));
        }
    }
}

// A floating part sits on the solver's tiny conductances to ground; pins on
// no net and names that are not image words still give a readable image.
TEST(DesignGeneratorTest, FloatingPartsOpenPinsAndOddNamesAreHandled) {
    std::vector<Part> parts = buck();
    // The resistor's name and its net "a b" contain spaces, and neither of its nets touches the
    // rest of the circuit.
    parts.push_back({"R float", "Resistor", {"a b", "c"}});
    // C9 has no Capacitance attribute and an open second pin.
    parts.push_back({"C9", "Capacitor", {"out", ""}});
    const GeneratedDesign design = generateDesign(netlistText(parts));
    // "a b" sorts first, so it becomes node 1, and because it is not a single word of the image it
    // appears under a generated name.
    EXPECT_THAT(design.image, HasSubstr("node 1 _$$NODE_1\n"));
    EXPECT_THAT(design.image, HasSubstr("R _$$PART_"));
    // Node 4 is out; the open pin is expected to get a fresh node of its own, 6. The value 0.001
    // is the default used when no Capacitance attribute is given.
    EXPECT_THAT(design.image, HasSubstr("C C9 4 6 0.001"));
    // The interface file keeps the original net name, spaces included.
    EXPECT_THAT(design.interfaceYml, HasSubstr("name: a b"));
}

TEST(DesignGeneratorTest, HugeNetlistIsRefusedWithTheLimit) {
    // A chain of 10000 resistors joins nets n0 to n10000, with V1 feeding n0.
    std::vector<Part> parts{{"V1", "VoltageDC", {"n0", "GND"}}};
    for (int i = 0; i < 10000; ++i)
        parts.push_back({"R" + std::to_string(i), "Resistor", {"n" + std::to_string(i), "n" + std::to_string(i + 1)}});
    try {
        generateDesign(netlistText(parts));
        ADD_FAILURE() << "built";
    } catch (const DesignError& e) {
        // Nets n0 to n10000 make 10001 nodes, and the source's current adds one more unknown, so
        // 10002 is expected against the limit of 256.
        EXPECT_THAT(e.what(), HasSubstr("the circuit has 10002 unknowns; the virtual board's solver takes at most 256"));
    }
}

}  // namespace
