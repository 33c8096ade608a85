#pragma once

#include <set>
#include <string>
#include <vector>

namespace torvex::buildd {

// One entry of a design's interface.yml.
struct Signal {
    std::string name;
    std::string type;
    std::string defaultValue;
    int address = 0;
    bool w = true;
    bool isPublic = true;
};

// The signals of a design: the virtual board's control registers, then the
// design's own signals on consecutive addresses from 0x0100.
class SignalTable {
public:
    SignalTable();

    // Places `signal` on the next free address, taking as many registers as
    // its type needs; returns the address. Throws DesignError when the board
    // has no registers left.
    int add(Signal signal);

    bool contains(const std::string& name) const { return names_.contains(name); }

    // The interface.yml text.
    std::string interfaceText() const;

private:
    std::vector<Signal> signals_;
    std::set<std::string> names_;
    int nextAddress_;
};

// "0x0100"
std::string hexAddress(int address);

// Registers a parameter of this type occupies (compound types hold two).
int registerCount(const std::string& parameterType);

}  // namespace torvex::buildd
