#pragma once

#include <memory>
#include <string>

#include "params/ConfigParameter.h"

namespace torvex {

// Creates the parameter of a design signal from the type name of its
// interface entry and its register address.
class AddressedParameterFactory {
public:
    virtual ~AddressedParameterFactory() = default;

    // Type names are matched exactly, letter case included: "Voltage",
    // "Current", "Capacitance", "Inductance", "TurnsRatio", "Time",
    // "PhaseShift", "Gain", "Offset", "DutyCycle", "Inertia", "Friction",
    // "Torque", "Flux", "Resistance", "SinePeriod", "BoolParameter", "Integer".
    // Any other name gives a BoolParameter. Never fails.
    virtual std::unique_ptr<ConfigParameter> createAddressedParameter(const std::string& type, int address) const;

    // The unit of a signal of this type and the values a write to it may
    // carry: the parameter's range, narrowed where the quantity is narrower
    // than its register (a duty cycle is a fraction 0 .. 1).
    struct SignalKind {
        std::string unit;
        ValueRange range;
    };
    SignalKind signalKind(const std::string& type) const;
};

}  // namespace torvex
