#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Register.h"

namespace torvex {

// Outcome of setAndCheck: ok with an empty message, or the reason the text was refused.
struct CheckResult {
    std::string message;
    bool ok = false;

    friend bool operator==(const CheckResult&, const CheckResult&) = default;
};

// The values a parameter takes from a write: finite, within [min, max], and
// whole numbers only where `whole` is set.
struct ValueRange {
    double min = 0.0;
    double max = 0.0;
    bool whole = false;

    bool contains(double x) const;
    // The values both ranges hold.
    ValueRange intersect(const ValueRange& other) const;
};

// A named quantity of a loaded design that lives on the board in one or more
// 32-bit registers. It converts in both directions between the physical value
// the caller uses and the register words: set a value, then generateRegisters
// to write it; hand it the words read back (read, or fastRead for one streamed
// register), then getDouble.
//
// No lock: the owner decides which thread touches a parameter.
class ConfigParameter {
public:
    virtual ~ConfigParameter() = default;

    // Parses and sets text typed by a user; the message says why it was refused.
    virtual CheckResult setAndCheck(const std::string& text) = 0;
    virtual double getDouble() const = 0;
    // True when the encoding works on the reciprocal of the physical value.
    virtual bool isInverted() const { return false; }
    virtual std::string getString() const = 0;
    // The allowed values of an enumerated parameter; no kind here has any.
    virtual std::vector<std::string> getOptions() const { return {}; }
    // Both return false, and keep the current value, when the value is refused.
    virtual bool set(const std::string& text) = 0;
    virtual bool set(double value) = 0;
    // The register writes that put the current value on the board.
    virtual std::vector<Register> generateRegisters() const = 0;
    // Takes the registers of this parameter from a list of read-backs; the
    // others are ignored.
    virtual void read(const std::vector<Register>& registers) = 0;
    // Decodes one streamed register; the hot path of every sample.
    virtual void fastRead(const Register& reg) = 0;

    virtual ValueRange valueRange() const = 0;
    // The physical unit of the value ("" for counts and switches).
    virtual const std::string& valueUnit() const { return unit; }

    int32_t getAddress() const { return address; }
    const std::string& getUnit() const { return unit; }

protected:
    ConfigParameter(int32_t address, std::string unit) : address(address), unit(std::move(unit)) {}
    ConfigParameter(const ConfigParameter&) = default;
    ConfigParameter& operator=(const ConfigParameter&) = default;

    // Register addresses are unsigned; ours is compared as the same 32 bits.
    bool holds(const Register& reg) const { return reg.address == static_cast<uint32_t>(address); }

    int32_t address;
    std::string unit;
};

}  // namespace torvex
