#pragma once

#include <map>
#include <string>
#include <vector>

#include "catalog/DesignItemSpec.h"

namespace torvex {

// The built-in item types of a circuit sheet. Built complete by the
// constructor and read-only afterwards; readers use the members directly.
class CircuitItemsSpec {
public:
    // An entry's id is its index in `specs`.
    enum ID : unsigned {
        Ground, Wire, Resistor, Inductor, Capacitor, Transformer, Diode, VoltageDC, VoltageAC, CurrentDC,
        Switch, Thyristor, Mosfet, Amplifier, AnalogComparator, TimeToAnalog, CurrentMeasurement, PWM,
        PWMModulator, AndGate, OrGate, XorGate, NotGate, Latch, AnalogInput, AnalogOutput, DigitalInput,
        DigitalOutput, DCMotor, PMSM, ACIM, BLDCM, Cell, LeadBatt, Label, Block, CBlock, HierarchicalSheet,
        HierarchicalPin,
    };
    static constexpr unsigned EntryCount = HierarchicalPin + 1;

    CircuitItemsSpec();
    // `specByName` points into `specs`: a copy would point into the original.
    CircuitItemsSpec(const CircuitItemsSpec&) = delete;
    CircuitItemsSpec& operator=(const CircuitItemsSpec&) = delete;

    const std::vector<DesignItemSpec> specs;
    const std::map<std::string, const DesignItemSpec*> specByName;  // exact, case-sensitive type names
    const std::map<std::string, ID> idByName;
};

}  // namespace torvex
