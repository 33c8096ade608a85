#include "BoardSession.h"

#include <dirent.h>

#include <cstdio>

#include "support/WaitFor.h"

namespace torvex::test {

std::vector<Signal> controlRegisters() {
    std::vector<Signal> signals{{"GLB_CTRL", "Integer", kGlbCtrl},
                                {"TIMING_CTRL", "Integer", kTimingCtrl},
                                {"READ_BACK_CFG", "Integer", kReadBackCfg},
                                {"TIME_LO", "Integer", kTimeLo}};
    for (uint32_t i = 0; i < 15; ++i) {
        signals.push_back({"READ_BACK_ADDRESS_" + std::to_string(i), "Integer", kReadBackAddress0 + i});
    }
    return signals;
}

std::vector<Signal> operator+(std::vector<Signal> a, const std::vector<Signal>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string interfaceYaml(const std::vector<Signal>& signals) {
    std::string text = "translators:\n";
    for (const Signal& s : signals) {
        char address[16];
        std::snprintf(address, sizeof address, "0x%04X", s.address);
        text += "  - name: " + s.name + "\n    type: " + s.type + "\n    address: " + address +
                "\n    default_value: 0\n    w: " + (s.w ? "true" : "false") +
                "\n    public: " + (s.isPublic ? "true" : "false") + "\n";
    }
    return text;
}

std::string packNames(const std::vector<std::string>& names) {
    std::string packed;
    for (const std::string& name : names) {
        packed += name;
        packed += '\0';
    }
    return packed;
}

std::string lastError() { return fetchText([](char* dst, int len) { return tv_last_error(dst, len); }); }

namespace {

size_t entriesIn(const char* directory) {
    size_t count = 0;
    if (DIR* d = opendir(directory)) {
        while (const dirent* entry = readdir(d)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(d);
    }
    return count;
}

}  // namespace

size_t threadCount() { return entriesIn("/proc/self/task"); }

// The directory stream itself holds one descriptor while it is listed.
size_t openFileCount() { return entriesIn("/proc/self/fd") - 1; }

void BoardSession::SetUp() {
    tvsim_reset();
    ASSERT_EQ(tvsim_attach(kSerial), TVSIM_OK);
    board = tv_open(kSerial);
    ASSERT_NE(board, nullptr) << lastError();
}

void BoardSession::TearDown() {
    if (board) {
        EXPECT_EQ(tv_close(board), 0);
    }
    tvsim_reset();
}

void BoardSession::bootDemo() {
    ASSERT_EQ(tv_load_project(board, TORVEX_DEMO_PROJECT), 0) << lastError();
    ASSERT_TRUE(waitForState(2)) << "state " << state();
}

int BoardSession::load(const std::string& image, const std::vector<Signal>& signals) {
    ++images_;
    const std::string binary = dir.write("Torvex" + std::to_string(images_) + ".bin", image);
    const std::string interface = dir.write("interface" + std::to_string(images_) + ".yml", interfaceYaml(signals));
    return tv_load_binary(board, binary.c_str(), interface.c_str());
}

void BoardSession::boot(const std::string& image, const std::vector<Signal>& signals) {
    ASSERT_EQ(load(image, signals), 0) << lastError();
    ASSERT_TRUE(waitForState(2)) << "state " << state();
}

bool BoardSession::waitForState(int wanted) {
    return waitFor([&] { return state() == wanted; });
}

int BoardSession::state() const {
    int value = -1;
    EXPECT_EQ(tv_get_state(board, &value, nullptr, nullptr), 0);
    return value;
}

double BoardSession::elapsed() const {
    double value = -1;
    EXPECT_EQ(tv_get_state(board, nullptr, nullptr, &value), 0);
    return value;
}

std::string BoardSession::signalTable() const {
    return fetchText([&](char* dst, int len) { return tv_list_signals(board, dst, len); });
}

std::string BoardSession::readList() const {
    return fetchText([&](char* dst, int len) { return tv_get_read_list(board, dst, len); });
}

int BoardSession::setReadList(const std::vector<std::string>& names, unsigned samplingIndex) {
    const std::string packed = packNames(names);
    return tv_set_read_list(board, packed.data(), static_cast<int>(names.size()), samplingIndex);
}

Sample BoardSession::sample(int capacity) const {
    Sample s;
    s.values.assign(static_cast<size_t>(capacity), -1.0);
    s.length = tv_read_sample(board, s.values.data(), capacity, &s.time, &s.count);
    if (s.length >= 0 && s.length < capacity) s.values.resize(static_cast<size_t>(s.length));
    return s;
}

bool BoardSession::waitForSamples(uint64_t after, uint64_t count) const {
    return waitFor([&] { return sample().count >= after + count; });
}

void BoardSession::flush(const char* name) {
    double ignored = 0;
    ASSERT_EQ(tv_read_signal_sync(board, name, 20.0, &ignored), 0) << lastError();
}

uint32_t BoardSession::reg(uint32_t address) const {
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(tvsim_get_register(kSerial, address, &value), TVSIM_OK);
    return value;
}

void BoardSession::setReg(uint32_t address, uint32_t value) const {
    EXPECT_EQ(tvsim_set_register(kSerial, address, value), TVSIM_OK);
}

double BoardSession::stat(const char* name) const {
    double value = -1;
    EXPECT_EQ(tvsim_get_stat(kSerial, name, &value), TVSIM_OK) << name;
    return value;
}

void BoardSession::setFault(const char* name, double value) const {
    EXPECT_EQ(tvsim_set_fault(kSerial, name, value), TVSIM_OK) << name;
}

}  // namespace torvex::test
