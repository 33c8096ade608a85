#pragma once

#include <cstdint>
#include <string>

#include "project/ProjectInterface.h"

namespace torvex::bench {

// The virtual board's control registers and `signals` user signals of
// `type`, named s0, s1, ... from 0x0100 up.
inline ProjectInterface boardInterface(int signals, const std::string& type) {
    ProjectInterface interface;
    auto add = [&](const std::string& name, const std::string& signalType, int32_t address) {
        interface.signals[name] = ProjectSignal{name, signalType, "0", address, true, true};
    };
    add("GLB_CTRL", "Integer", 0x0001);
    add("TIMING_CTRL", "Integer", 0x0002);
    add("READ_BACK_CFG", "Integer", 0x0003);
    add("TIME_LO", "Integer", 0x0004);
    for (int i = 0; i < 15; ++i) add("READ_BACK_ADDRESS_" + std::to_string(i), "Integer", 0x0010 + i);
    for (int i = 0; i < signals; ++i) add("s" + std::to_string(i), type, 0x0100 + i);
    return interface;
}

}  // namespace torvex::bench
