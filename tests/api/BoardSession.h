#pragma once

// End-to-end tests of the board path: the C interface of libtorvexpy.so driving
// a virtual board of libtorvexsim.so. Only the two public headers are used.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/TempDirectory.h"
#include "support/VirtualBoardAccess.h"
#include "torvexpy.h"

namespace torvex::test {

// Two of the program project's signals: a 10 V, 50 Hz sine, and a 50 ms lag
// following the writable setpoint.
constexpr uint32_t kVsource = 0x0100;
constexpr uint32_t kVout = 0x0102;

// `count` names stored one after another, each NUL-terminated.
std::string packNames(const std::vector<std::string>& names);

// A text fetched with the needed-length convention: ask, allocate, ask again.
template <class Fetch>
std::string fetchText(Fetch fetch) {
    const int needed = fetch(nullptr, 0);
    if (needed < 1) return "<error " + std::to_string(needed) + ">";
    std::string text(static_cast<size_t>(needed), '\0');
    EXPECT_EQ(fetch(text.data(), needed), needed);
    text.resize(static_cast<size_t>(needed) - 1);
    return text;
}

std::string lastError();

struct Sample {
    int length = 0;
    std::vector<double> values;
    double time = 0.0;
    uint64_t count = 0;
};

// A virtual board plugged in and opened for each test, closed and unplugged
// afterwards.
class BoardSession : public ::testing::Test {
protected:
    static constexpr const char* kSerial = "TVTEST01";

    void SetUp() override;
    void TearDown() override;

    // Loads the program project's design (the sine "vsource", "vout" lagging
    // the writable "setpoint", "iout" copying "vout") and waits until it has
    // booted (state 2).
    void bootProgram();
    void boot(const std::string& image, const std::vector<SignalEntry>& signals);
    // Loads without waiting; returns tv_load_binary's result.
    int load(const std::string& image, const std::vector<SignalEntry>& signals);
    bool waitForState(int wanted);

    int state() const;
    double elapsed() const;
    std::string signalTable() const;
    std::string readList() const;
    int setReadList(const std::vector<std::string>& names, unsigned samplingIndex = 0);
    Sample sample(int capacity = 14) const;
    // Waits until `count` more samples than `after` have arrived.
    bool waitForSamples(uint64_t after, uint64_t count = 1) const;
    // Returns once the board has taken every message sent before: a
    // synchronous read is answered only after them.
    void flush(const char* name);

    uint32_t reg(uint32_t address) const { return boardRegister(kSerial, address); }
    void setReg(uint32_t address, uint32_t value) const { setBoardRegister(kSerial, address, value); }
    double stat(const char* name) const { return boardStat(kSerial, name); }
    void setFault(const char* name, double value) const { setBoardFault(kSerial, name, value); }

    TempDirectory dir;
    void* board = nullptr;

private:
    int images_ = 0;
};

}  // namespace torvex::test
