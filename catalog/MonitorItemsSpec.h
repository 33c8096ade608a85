#pragma once

#include <map>
#include <string>
#include <vector>

#include "catalog/DesignItemSpec.h"

namespace torvex {

// The built-in widget types of a monitor panel; built like the circuit
// catalog and read-only afterwards. Widgets have no pads and no symbol.
class MonitorItemsSpec {
public:
    enum ID : unsigned { DigitalMeasurement, DigitalActuator, AnalogMeasurement, AnalogActuator, Plot };
    static constexpr unsigned EntryCount = Plot + 1;

    MonitorItemsSpec();
    MonitorItemsSpec(const MonitorItemsSpec&) = delete;
    MonitorItemsSpec& operator=(const MonitorItemsSpec&) = delete;

    const std::vector<DesignItemSpec> specs;
    const std::map<std::string, const DesignItemSpec*> specByName;
    const std::map<std::string, ID> idByName;
};

}  // namespace torvex
