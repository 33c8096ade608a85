#include "DesignGenerator.h"

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "ComponentParameters.h"

namespace torvex::buildd {

namespace {

// The virtual board's fixed memory map and the start of the user signals.
constexpr int kFirstSignalAddress = 0x0100;
constexpr int kRegisterCount = 0x10000;
constexpr int kReadBackAddresses = 15;

// Largest magnitude of a signed Voltage word: (2^31 - 1) / 65535.
constexpr double kMaxVoltage = 32768.49999237049;

struct Signal {
    std::string name;
    std::string type;
    std::string defaultValue;
    int address;
    bool w;
    bool isPublic;
};

std::vector<Signal> controlRegisters() {
    std::vector<Signal> registers{{"GLB_CTRL", "Integer", "0", 0x0001, true, false},
                                  {"TIMING_CTRL", "Integer", "0", 0x0002, true, false},
                                  {"READ_BACK_CFG", "Integer", "0", 0x0003, true, false},
                                  {"TIME_LO", "Integer", "0", 0x0004, true, false}};
    for (int i = 0; i < kReadBackAddresses; ++i)
        registers.push_back({"READ_BACK_ADDRESS_" + std::to_string(i), "Integer", "0", 0x0010 + i, true, false});
    return registers;
}

std::string hexAddress(int address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(address));
    return text;
}

std::string shortest(double value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The leading number of an attribute text, as the schematic editor reads it.
double numberOf(const std::string& component, const std::string& key, const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(value))
        throw DesignError(component + ": " + key + " is not a number: \"" + text + "\"");
    return value;
}

class Generator {
public:
    GeneratedDesign run(const std::string& netlistText) {
        YAML::Node root;
        try {
            root = YAML::Load(netlistText);
        } catch (const YAML::Exception& e) {
            throw DesignError("netlist is not valid YAML: " + e.msg);
        }
        if (!root.IsMap()) throw DesignError("netlist is not a mapping");
        const YAML::Node components = static_cast<const YAML::Node&>(root)["components"];
        if (!components || !components.IsMap() || components.size() == 0)
            throw DesignError("netlist has no components");

        signals_ = controlRegisters();
        try {
            for (const auto& component : components) addComponent(component.first, component.second);
        } catch (const YAML::Exception& e) {
            throw DesignError("netlist: " + e.msg);
        }
        return {interfaceText(), image_};
    }

private:
    void addComponent(const YAML::Node& nameNode, const YAML::Node& body) {
        std::string name = nameNode.as<std::string>();
        if (name.empty()) throw DesignError("a component has no name");
        if (!names_.insert(name).second) throw DesignError("two components are named " + name);
        if (!body.IsMap()) throw DesignError(name + ": not a mapping");
        const YAML::Node typeNode = body["type"];
        if (!typeNode || !typeNode.IsScalar()) throw DesignError(name + ": no component type");
        std::string type = typeNode.Scalar();
        const YAML::Node attributes = body["attributes"];

        auto attribute = [&](const ParameterField& field) {
            const YAML::Node value = attributes && attributes.IsMap() ? attributes[field.key] : YAML::Node();
            return value && value.IsScalar() && !value.Scalar().empty() ? value.Scalar() : field.defaultValue;
        };

        for (const ParameterField& field : parameterFieldsOf(type)) {
            std::string value = attribute(field);
            addSignal({name + "." + field.key, field.type, value.empty() ? "0" : value, 0, true, true},
                      registerCount(field.type));
        }
        if (type == "VoltageAC") {
            const auto& fields = parameterFieldsOf(type);
            addSineOutput(name, numberOf(name, "Amplitude", attribute(fields[0])),
                          numberOf(name, "Period", attribute(fields[1])));
        }
    }

    void addSineOutput(const std::string& name, double amplitude, double period) {
        if (std::fabs(amplitude) > kMaxVoltage) throw DesignError(name + ": Amplitude is out of range");
        if (!(period > 0)) throw DesignError(name + ": Period must be positive");
        int address = addSignal({name + ".out", "Voltage", "0", 0, false, true}, 1);
        // The board computes in Voltage words: one volt is 65535 counts.
        auto word = static_cast<std::int64_t>(std::trunc(amplitude * 65535.0 + 0.5));
        image_ += "sine " + hexAddress(address) + " " + std::to_string(word) + " " + shortest(period) + "\n";
    }

    int addSignal(Signal signal, int registers) {
        if (nextAddress_ + registers > kRegisterCount)
            throw DesignError("the design needs more registers than the virtual board has");
        signal.address = nextAddress_;
        nextAddress_ += registers;
        signals_.push_back(std::move(signal));
        return signals_.back().address;
    }

    std::string interfaceText() const {
        YAML::Emitter out;
        out << YAML::BeginMap << YAML::Key << "translators" << YAML::Value << YAML::BeginSeq;
        for (const Signal& s : signals_) {
            out << YAML::BeginMap;
            out << YAML::Key << "name" << YAML::Value << s.name;
            out << YAML::Key << "type" << YAML::Value << s.type;
            out << YAML::Key << "address" << YAML::Value << hexAddress(s.address);
            out << YAML::Key << "default_value" << YAML::Value << s.defaultValue;
            out << YAML::Key << "w" << YAML::Value << s.w;
            out << YAML::Key << "public" << YAML::Value << s.isPublic;
            out << YAML::EndMap;
        }
        out << YAML::EndSeq << YAML::EndMap;
        return std::string(out.c_str()) + "\n";
    }

    std::vector<Signal> signals_;
    std::set<std::string> names_;
    int nextAddress_ = kFirstSignalAddress;
    std::string image_ = "TVXSIM1\n";
};

}  // namespace

GeneratedDesign generateDesign(const std::string& netlistText) { return Generator().run(netlistText); }

}  // namespace torvex::buildd
