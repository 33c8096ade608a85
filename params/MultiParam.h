#pragma once

#include <string>
#include <vector>

#include "params/Parameter.h"
#include "params/QFloatParameter.h"

namespace torvex {

// One physical value held in several registers, each element with its own
// encoding and address. A value is taken only when every element accepts it,
// so the board never holds elements that disagree.
class MultiParam : public Parameter {
public:
    // The elements in register order; there must be at least one. The address
    // and the reported value are those of the first element.
    explicit MultiParam(std::vector<QFloatParameter> params);

    // On refusal, the message of the first element that refuses.
    CheckResult setAndCheck(const std::string& text) override;
    double getDouble() const override { return params.front().getDouble(); }
    std::string getString() const override { return params.front().getString(); }
    bool set(const std::string& text) override;
    bool set(double x) override;
    // The values every element takes; the unit is the first element's.
    ValueRange valueRange() const override;
    const std::string& valueUnit() const override { return params.front().getUnit(); }
    // The registers of all elements, in element order.
    std::vector<Register> generateRegisters() const override;
    // Each element takes the registers at its own address.
    void read(const std::vector<Register>& registers) override;

    const std::vector<QFloatParameter>& getParams() const { return params; }
    const std::string& getDisplayUnit() const { return displayUnit; }

protected:
    std::vector<QFloatParameter> params;
    std::string displayUnit = "u";

private:
    // Applies a change to copies of the elements and keeps them only if every
    // element accepted it.
    template <class Change>
    bool changeAll(Change change);
};

// A resistance R at `address` and its conductance 1/R at `address` + 1.
class Resistance : public MultiParam {
public:
    explicit Resistance(int32_t address);
};

// A sine period T for a board that steps every `stepTime` seconds: the phase
// increment per step at `address` (the word is (2^32 - 1) × 2π × dt / T) and the
// period in steps at `address` + 1.
class SinePeriod : public MultiParam {
public:
    SinePeriod(int32_t address, double stepTime);
};

}  // namespace torvex
