#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "params/Parameter.h"

namespace torvex {

// A physical value held in one 32-bit fixed-point register word.
//
// Three domains: the real value r in the parameter's unit; the standard value
// std = offset + scale × r (× 1/r when inverted); and the register word, where
// one std unit is 65535 counts. The word is a signed or an unsigned 32-bit
// number, and that word range fixes the accepted range of real values.
//
// Every step of the conversion chain is virtual, so a derived kind can replace
// one step and keep the rest.
class QFloatParameter : public Parameter {
public:
    // A scale of 0 is taken as 1.
    QFloatParameter(int32_t address, std::string unit, double scale, double offset, bool inverted,
                    bool isSigned);
    QFloatParameter(int32_t address, std::string unit, double scale, bool isSigned);
    QFloatParameter(const QFloatParameter&) = default;
    QFloatParameter& operator=(const QFloatParameter&) = default;

    // Messages: "Format error" (not a number), "Updated to available
    // resolution" (out of range), "Conversion error." (refused by set).
    CheckResult setAndCheck(const std::string& text) override;
    double getDouble() const override { return value; }
    bool isInverted() const override { return inverted; }
    // Engineering notation: 4.70e-3, 1.50e3, 2.50, 4700.0.
    std::string getString() const override;
    // Parses like std::stod: leading blanks skipped, trailing text ignored.
    bool set(const std::string& text) override;
    // Refuses values outside [min, max] and NaN; stores the nearest value the
    // register can hold.
    bool set(double x) override;
    // One register: the word of the last accepted value (0 before any).
    std::vector<Register> generateRegisters() const override;
    // Decodes every register at this address in order; a decoded value out of
    // range is dropped.
    void read(const std::vector<Register>& registers) override;
    // Decodes a register at this address with no range check.
    void fastRead(const Register& reg) override;

    ValueRange valueRange() const override { return {min, max, false}; }

    virtual bool rangeOk(double x) const;
    virtual double real_to_std(double x) const;
    virtual double std_to_real(double s) const;
    // Nearest representable value; stores its word.
    virtual double discretize(double x);
    // Counts of a std value, rounded half up and cut toward zero, as an integral double.
    virtual double std_to_bin(double s) const;
    // Std value of a word given as a non-negative double (logged at DEBUG).
    virtual double xxxbin_to_std(double word) const;
    virtual double bin_to_std(uint32_t word) const;
    // Plain notation with six significant digits: 2.5, 3.0, 1e-05.
    virtual std::string xgetString() const;

    // The word of the value, as the signed or unsigned number the register holds.
    double getWord() const { return word; }
    double getScale() const { return scale; }
    double getOffset() const { return offset; }
    bool isSignedWord() const { return isSigned; }
    double getMin() const { return min; }
    double getMax() const { return max; }
    const std::string& getDisplayUnit() const { return displayUnit; }
    void setDisplayUnit(std::string text) { displayUnit = std::move(text); }

protected:
    double value = 0.0;
    double word = 0.0;
    double scale;
    double offset;
    bool inverted;
    bool isSigned;
    double max;
    double min;
    // Unit shown for compound parameters built from this one; no conversion uses it.
    std::string displayUnit = "u";

private:
    double decode(uint32_t registerWord) const { return std_to_real(bin_to_std(registerWord)); }
    double wordNumber(uint32_t registerWord) const;
};

}  // namespace torvex
