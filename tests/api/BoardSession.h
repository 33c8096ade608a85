#pragma once

// End-to-end tests of the board path: the C interface of libtorvexpy.so driving
// a virtual board of libtorvexsim.so. Only the two public headers are used.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/TempDirectory.h"
#include "torvexpy.h"
#include "torvexsim/tvsim.h"

namespace torvex::test {

// The board's fixed register map.
constexpr uint32_t kGlbCtrl = 0x0001;
constexpr uint32_t kTimingCtrl = 0x0002;
constexpr uint32_t kReadBackCfg = 0x0003;
constexpr uint32_t kTimeLo = 0x0004;
constexpr uint32_t kReadBackAddress0 = 0x0010;

// The demo project's user signals: a 10 V, 50 Hz sine, a writable setpoint,
// a 50 ms lag following it and a copy of the lag.
constexpr uint32_t kVsource = 0x0100;
constexpr uint32_t kSetpoint = 0x0101;
constexpr uint32_t kVout = 0x0102;

struct Signal {
    std::string name;
    std::string type;
    uint32_t address;
    bool w = true;
    bool isPublic = true;
};

// The board's control registers as a design declares them: run control and
// read lists reach the board only through these names.
std::vector<Signal> controlRegisters();
std::vector<Signal> operator+(std::vector<Signal> a, const std::vector<Signal>& b);

// An interface file declaring `signals`.
std::string interfaceYaml(const std::vector<Signal>& signals);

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

// Running threads and open file descriptors of this process.
size_t threadCount();
size_t openFileCount();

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

    // Loads a design and waits until it has booted (state 2).
    void bootDemo();
    void boot(const std::string& image, const std::vector<Signal>& signals);
    // Loads without waiting; returns tv_load_binary's result.
    int load(const std::string& image, const std::vector<Signal>& signals);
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

    uint32_t reg(uint32_t address) const;
    void setReg(uint32_t address, uint32_t value) const;
    double stat(const char* name) const;
    void setFault(const char* name, double value) const;

    TempDirectory dir;
    void* board = nullptr;

private:
    int images_ = 0;
};

}  // namespace torvex::test
