/*
 * Lays out a design's signals on the virtual board's registers and writes them as interface.yml.
 * The constructor enters the board's fixed control registers at 0x0001 to 0x0004 and the read-back
 * addresses 0x0010 to 0x001E as non-public signals. add then hands out consecutive addresses from
 * 0x0100, and interfaceText emits all signals in the order they were entered.
 */
#include "SignalTable.h"

#include <yaml-cpp/yaml.h>

#include <cstdio>

#include "DesignError.h"

namespace torvex::buildd {

namespace {

// The virtual board's fixed memory map and the start of the user signals.
constexpr int kFirstSignalAddress = 0x0100;
// Registers are addressed 0x0000 to 0xFFFF.
constexpr int kRegisterCount = 0x10000;
constexpr int kReadBackAddresses = 15;

}  // namespace

SignalTable::SignalTable() : nextAddress_(kFirstSignalAddress) {
    signals_ = {{"GLB_CTRL", "Integer", "0", 0x0001, true, false},
                {"TIMING_CTRL", "Integer", "0", 0x0002, true, false},
                {"READ_BACK_CFG", "Integer", "0", 0x0003, true, false},
                {"TIME_LO", "Integer", "0", 0x0004, true, false}};
    for (int i = 0; i < kReadBackAddresses; ++i)
        signals_.push_back({"READ_BACK_ADDRESS_" + std::to_string(i), "Integer", "0", 0x0010 + i, true, false});
    for (const Signal& s : signals_) names_.insert(s.name);
}

int SignalTable::add(Signal signal) {
    const int registers = registerCount(signal.type);
    // A two-register signal at 0xFFFF would end at 0x10001, past the last register, and is
    // refused.
    if (nextAddress_ + registers > kRegisterCount)
        throw DesignError("the design needs more registers than the virtual board has");
    signal.address = nextAddress_;
    // A Resistance at 0x0100 takes 0x0100 and 0x0101, and the next signal starts at 0x0102.
    nextAddress_ += registers;
    names_.insert(signal.name);
    signals_.push_back(std::move(signal));
    return signals_.back().address;
}

std::string SignalTable::interfaceText() const {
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
    // The emitter's text does not end in a newline, so one is added.
    return std::string(out.c_str()) + "\n";
}

std::string hexAddress(int address) {
    char text[16];
    // Pads to at least four hex digits, so 16 gives 0x0010.
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(address));
    return text;
}

int registerCount(const std::string& parameterType) {
    return parameterType == "Resistance" || parameterType == "SinePeriod" ? 2 : 1;
}

}  // namespace torvex::buildd
