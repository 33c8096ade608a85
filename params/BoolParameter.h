#pragma once

#include <string>
#include <vector>

#include "params/Parameter.h"

namespace torvex {

// An on/off signal in one register: 1 for true, 0 for false.
class BoolParameter : public Parameter {
public:
    explicit BoolParameter(int32_t address) : Parameter(address, "") {}

    // "Value error" unless the text is true, false, 1 or 0 (any letter case).
    CheckResult setAndCheck(const std::string& text) override;
    double getDouble() const override { return value ? 1.0 : 0.0; }
    std::string getString() const override { return value ? "true" : "false"; }
    // Refuses any text other than true, false, 1 or 0 (any letter case).
    bool set(const std::string& text) override;
    // Any non-zero value (NaN included) is true.
    bool set(double x) override;
    // 0 or 1: any other number written would be taken as true unseen.
    ValueRange valueRange() const override { return {0.0, 1.0, true}; }
    std::vector<Register> generateRegisters() const override;
    // Takes the board's value: a non-zero word is true. The last register at
    // this address wins. Reporting the word rather than the last value written
    // keeps boolean outputs of a design (which are never written) readable.
    void read(const std::vector<Register>& registers) override;
    // The same as read of the one register, without building a list.
    void fastRead(const Register& reg) override;

private:
    bool value = false;
};

}  // namespace torvex
