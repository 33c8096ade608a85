#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "torvexsim/ft_driver.h"
#include "torvexsim/tvsim.h"

// The host's side of the wire as the tests see it, written here from the byte
// layouts on its own (the board and the host library each have theirs).
namespace simtest {

constexpr uint16_t GLB_CTRL = 0x0001;
constexpr uint16_t TIMING_CTRL = 0x0002;
constexpr uint16_t READ_BACK_CFG = 0x0003;
constexpr uint16_t TIME_LO = 0x0004;
constexpr uint16_t READ_BACK_ADDRESS_0 = 0x0010;

using Bytes = std::vector<uint8_t>;

// An 8-byte host register message; command 3 writes, 1 asks for a read-back.
std::array<uint8_t, 8> message(uint8_t command, uint16_t address, uint32_t value);
inline std::array<uint8_t, 8> writeMessage(uint16_t address, uint32_t value) { return message(3, address, value); }
inline std::array<uint8_t, 8> readMessage(uint16_t address) { return message(1, address, 0); }

// READ_BACK_CFG start value: sampling index s, list id, n addresses.
constexpr uint32_t streamConfig(uint32_t s, uint32_t id, uint32_t n) {
    return 0x01000000u | (((1u << s) - 1) << 8) | (id << 4) | n;
}

// Every byte four times, as the boot transfer sends an image.
Bytes quadruple(std::span<const uint8_t> image);
Bytes bytesOf(std::string_view text);

struct StreamFrame {
    uint8_t header = 0;
    std::vector<uint32_t> values;
    uint32_t counter = 0;
};
// Splits a byte stream made only of multi-register frames of n values,
// checking markers, the zero tail and the XOR of each.
std::vector<StreamFrame> parseStreamFrames(std::span<const uint8_t> bytes, size_t n);

double stat(const char* serial, const char* name);
uint32_t registerOf(const char* serial, uint16_t address);

// Plugs a virtual board in and opens it through the driver calls, as the
// host's device code does. The board's clock is manual unless asked
// otherwise, so time moves only when a test says so.
class OpenBoard {
public:
    static constexpr const char* kSerial = "TVSIM0001";

    explicit OpenBoard(const char* serial = kSerial, bool manualClock = true);
    ~OpenBoard();
    OpenBoard(const OpenBoard&) = delete;
    OpenBoard& operator=(const OpenBoard&) = delete;

    FT_HANDLE handle() const { return handle_; }
    const char* serial() const { return serial_.c_str(); }

    // FT_WritePipe of all bytes; the status, with the accepted count in *written.
    FT_STATUS write(std::span<const uint8_t> bytes, uint32_t* written = nullptr);
    void writeRegister(uint16_t address, uint32_t value);  // three copies, as the host sends
    void requestRead(uint16_t address);
    // Boot line low, high, the quadrupled image in chunks of `chunk` wire bytes, line low.
    void boot(std::span<const uint8_t> image, size_t chunk = 1 << 20);
    // Boots a TVXSIM1 design with these lines (a good boot is expected).
    void bootDesign(std::string_view lines);
    void advance(double seconds);
    // Every byte the board has produced so far, read through overlapped reads.
    Bytes drain();

    double stat(const char* name) const { return simtest::stat(serial(), name); }
    uint32_t reg(uint16_t address) const { return registerOf(serial(), address); }

private:
    void queueRead();

    std::string serial_;
    FT_HANDLE handle_ = nullptr;
    FT_OVERLAPPED overlapped_{};
    std::vector<uint8_t> buffer_;
    uint32_t transferred_ = 0;
};

// Every test starts with no board plugged in.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(tvsim_reset(), TVSIM_OK); }
    void TearDown() override { tvsim_reset(); }
};

// Starts with one open board that has a design (`image()`), on a manual clock.
class BootedBoardTest : public SimTest {
protected:
    virtual Bytes image() const { return Bytes{0x42}; }
    void SetUp() override {
        SimTest::SetUp();
        board_ = std::make_unique<OpenBoard>();
        board_->boot(image());
    }
    void TearDown() override {
        board_.reset();
        SimTest::TearDown();
    }
    OpenBoard& board() { return *board_; }

private:
    std::unique_ptr<OpenBoard> board_;
};

}  // namespace simtest
