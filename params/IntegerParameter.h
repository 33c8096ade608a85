#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "params/Parameter.h"

namespace torvex {

// An unsigned 32-bit count held as the register word itself.
class IntegerParameter : public Parameter {
public:
    explicit IntegerParameter(int32_t address) : Parameter(address, "") {}

    // ok when the text parses as by set(text); the message is always empty.
    CheckResult setAndCheck(const std::string& text) override;
    double getDouble() const override { return static_cast<double>(value); }
    std::string getString() const override { return std::to_string(value); }
    // A base-10 number in the signed 32-bit range as std::stoi reads it
    // (leading blanks skipped, trailing text ignored); a negative one stores 0.
    bool set(const std::string& text) override;
    // Cut toward zero and clamped to 0 … 4294967295; NaN stores 0. Never refuses.
    bool set(double x) override;
    ValueRange valueRange() const override { return {0.0, 4294967295.0, true}; }
    std::vector<Register> generateRegisters() const override;
    // The last register at this address wins.
    void read(const std::vector<Register>& registers) override;
    // The same as read of the one register, without building a list.
    void fastRead(const Register& reg) override;

    uint32_t getValue() const { return value; }

private:
    uint32_t value = 0;
};

}  // namespace torvex
