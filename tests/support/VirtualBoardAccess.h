#pragma once

// What tests need to drive a virtual board of libtorvexsim: its register map,
// interface files for designs built for it, and looks at the board from
// outside by serial number.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "torvexsim/tvsim.h"

namespace torvex::test {

// The board's control registers.
inline constexpr uint32_t kGlbCtrl = 0x0001;
inline constexpr uint32_t kTimingCtrl = 0x0002;
inline constexpr uint32_t kReadBackCfg = 0x0003;
inline constexpr uint32_t kTimeLo = 0x0004;
inline constexpr uint32_t kReadBackAddress0 = 0x0010;

// One signal of an interface file.
struct SignalEntry {
    std::string name;
    std::string type;
    uint32_t address = 0;
    bool w = true;
    bool isPublic = true;
};

// GLB_CTRL, TIMING_CTRL, READ_BACK_CFG, TIME_LO and READ_BACK_ADDRESS_0..14: a
// design reaches the board's controls only through these names.
inline std::vector<SignalEntry> controlSignals() {
    std::vector<SignalEntry> signals{{"GLB_CTRL", "Integer", kGlbCtrl},
                                     {"TIMING_CTRL", "Integer", kTimingCtrl},
                                     {"READ_BACK_CFG", "Integer", kReadBackCfg},
                                     {"TIME_LO", "Integer", kTimeLo}};
    for (uint32_t i = 0; i < 15; ++i) {
        signals.push_back({"READ_BACK_ADDRESS_" + std::to_string(i), "Integer", kReadBackAddress0 + i});
    }
    return signals;
}

inline std::vector<SignalEntry> operator+(std::vector<SignalEntry> a, const std::vector<SignalEntry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The interface file text of the signals.
inline std::string interfaceYaml(const std::vector<SignalEntry>& signals) {
    std::string text = "translators:\n";
    for (const SignalEntry& s : signals) {
        char address[16];
        std::snprintf(address, sizeof address, "0x%04X", s.address);
        text += "  - name: " + s.name + "\n    type: " + s.type + "\n    address: " + address +
                "\n    default_value: 0\n    w: " + (s.w ? "true" : "false") +
                "\n    public: " + (s.isPublic ? "true" : "false") + "\n";
    }
    return text;
}

inline uint32_t boardRegister(const char* serial, uint32_t address) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(tvsim_get_register(serial, address, &value), TVSIM_OK);
    return value;
}

inline void setBoardRegister(const char* serial, uint32_t address, uint32_t value) {
    EXPECT_EQ(tvsim_set_register(serial, address, value), TVSIM_OK);
}

inline double boardStat(const char* serial, const char* name) {
    double value = -1;
    EXPECT_EQ(tvsim_get_stat(serial, name, &value), TVSIM_OK) << name;
    return value;
}

inline void setBoardFault(const char* serial, const char* name, double value) {
    EXPECT_EQ(tvsim_set_fault(serial, name, value), TVSIM_OK) << name;
}

}  // namespace torvex::test
