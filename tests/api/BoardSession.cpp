/*
 * Fixture helpers for tests against a simulated board. SetUp resets the simulator, attaches
 * kSerial and opens it. TearDown closes the board if it is still open and resets the simulator
 * again. load writes a fresh binary and interface file pair into the temp directory and hands both
 * to the device. The waits poll tv_get_state until the wanted state appears. Text results come
 * through fetchText from the needed-length calls.
 */
#include "BoardSession.h"

#include "support/WaitFor.h"

namespace torvex::test {

// Each name is followed by a NUL, so {"a", "bc"} packs to 5 bytes. The count is passed to the
// device separately.
std::string packNames(const std::vector<std::string>& names) {
    std::string packed;
    for (const std::string& name : names) {
        packed += name;
        packed += '\0';
    }
    return packed;
}

std::string lastError() { return fetchText([](char* dst, int len) { return tv_last_error(dst, len); }); }

void BoardSession::SetUp() {
    tvsim_reset();
    ASSERT_EQ(tvsim_attach(kSerial), TVSIM_OK);
    board = tv_open(kSerial);
    ASSERT_NE(board, nullptr) << lastError();
}

void BoardSession::TearDown() {
    if (board) {
        EXPECT_EQ(tv_close(board), TV_OK);
    }
    tvsim_reset();
}

void BoardSession::bootProgram() {
    ASSERT_EQ(tv_load_project(board, TORVEX_PROGRAM_PROJECT), TV_OK) << lastError();
    ASSERT_TRUE(waitForState(TV_STATE_STOPPED)) << "state " << state();
}

int BoardSession::load(const std::string& image, const std::vector<SignalEntry>& signals) {
    // Numbering gives each load its own pair of files in the directory.
    ++images_;
    const std::string binary = dir.write("Torvex" + std::to_string(images_) + ".bin", image);
    const std::string interface = dir.write("interface" + std::to_string(images_) + ".yml", interfaceYaml(signals));
    return tv_load_binary(board, binary.c_str(), interface.c_str());
}

void BoardSession::boot(const std::string& image, const std::vector<SignalEntry>& signals) {
    ASSERT_EQ(load(image, signals), 0) << lastError();
    ASSERT_TRUE(waitForState(TV_STATE_STOPPED)) << "state " << state();
}

bool BoardSession::waitForState(int wanted) {
    return waitFor([&] { return state() == wanted; });
}

int BoardSession::state() const {
    // If the call fails, the returned value stays -1.
    int value = -1;
    EXPECT_EQ(tv_get_state(board, &value, nullptr, nullptr), TV_OK);
    return value;
}

double BoardSession::elapsed() const {
    double value = -1;
    EXPECT_EQ(tv_get_state(board, nullptr, nullptr, &value), TV_OK);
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
    // A short result trims the buffer to the returned length. A negative result leaves all
    // `capacity` entries at -1.
    if (s.length >= 0 && s.length < capacity) s.values.resize(static_cast<size_t>(s.length));
    return s;
}

bool BoardSession::waitForSamples(uint64_t after, uint64_t count) const {
    // The sample count only grows, so this waits for `count` more samples beyond `after`.
    return waitFor([&] { return sample().count >= after + count; });
}

void BoardSession::flush(const char* name) {
    double ignored = 0;
    // The value read is discarded; the helper asserts only that the synchronous read succeeded.
    ASSERT_EQ(tv_read_signal_sync(board, name, 20.0, &ignored), TV_OK) << lastError();
}

}  // namespace torvex::test
