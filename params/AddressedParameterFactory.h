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
};

}  // namespace torvex
