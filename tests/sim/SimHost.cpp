/*
 * Builds the host's side of the wire for tests: register messages, the quadrupled boot image and a
 * parser for stream frames, plus OpenBoard, which holds one virtual board open through the driver
 * calls. The constructor attaches the board and queues one overlapped read into a 1 MiB buffer.
 * drain collects finished reads and queues the next one, so a test writes messages, moves the
 * clock with advance, and then drains. Failures are reported through gtest checks, not returned.
 */
#include "sim/SimHost.h"

namespace simtest {

// The low nibble of byte 4 holds the command and the high nibble holds a check, so the command
// must fit in four bits. The check is the XOR of all eight bytes, taken while byte 4 still holds
// only the command, folded down to four bits. Example: command 3, address 1, value 1 gives 00 00
// 01 00 03 01 00 00; the XOR is 0x03, so byte 4 becomes 0x33.
std::array<uint8_t, 8> message(uint8_t command, uint16_t address, uint32_t value) {
    std::array<uint8_t, 8> m{0x00,
                             uint8_t(value >> 24),
                             uint8_t(address),
                             uint8_t(address >> 8),
                             command,
                             uint8_t(value),
                             uint8_t(value >> 8),
                             uint8_t(value >> 16)};
    uint8_t x = 0;
    for (uint8_t b : m) x ^= b;
    m[4] = uint8_t((((x ^ (x >> 4)) & 0xF) << 4) | command);
    return m;
}

Bytes quadruple(std::span<const uint8_t> image) {
    Bytes wire;
    for (uint8_t b : image) wire.insert(wire.end(), 4, b);
    return wire;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A frame with n values is 4n + 12 bytes: 0x05, the header, 0xAA, 0x7E, n little-endian words, the
// counter word, three zero bytes, and a final XOR of all the bytes before it. With n = 1 a frame
// is 16 bytes. EXPECT lets checking continue into later frames after a mismatch. Trailing bytes
// that do not make a whole frame are not parsed.
std::vector<StreamFrame> parseStreamFrames(std::span<const uint8_t> bytes, size_t n) {
    const size_t size = 4 * n + 12;
    std::vector<StreamFrame> frames;
    EXPECT_EQ(bytes.size() % size, 0u) << "stream of " << bytes.size() << " bytes is not whole frames of " << size;
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
        auto f = bytes.subspan(at, size);
        EXPECT_EQ(f[0], 0x05);
        EXPECT_EQ(f[2], 0xAA);
        EXPECT_EQ(f[3], 0x7E);
        uint8_t x = 0;
        for (size_t i = 0; i + 1 < size; ++i) x ^= f[i];
        EXPECT_EQ(f[size - 1], x) << "XOR of frame at " << at;
        StreamFrame frame;
        frame.header = f[1];
        auto word = [&](size_t i) {
            return uint32_t(f[i]) | uint32_t(f[i + 1]) << 8 | uint32_t(f[i + 2]) << 16 | uint32_t(f[i + 3]) << 24;
        };
        for (size_t i = 0; i < n; ++i) frame.values.push_back(word(4 + 4 * i));
        frame.counter = word(4 + 4 * n);
        EXPECT_EQ(f[8 + 4 * n], 0);
        EXPECT_EQ(f[9 + 4 * n], 0);
        EXPECT_EQ(f[10 + 4 * n], 0);
        frames.push_back(frame);
    }
    return frames;
}

double stat(const char* serial, const char* name) {
    double value = -1;
    EXPECT_EQ(tvsim_get_stat(serial, name, &value), TVSIM_OK) << name;
    return value;
}

uint32_t registerOf(const char* serial, uint16_t address) {
    uint32_t value = 0;
    EXPECT_EQ(tvsim_get_register(serial, address, &value), TVSIM_OK);
    return value;
}

OpenBoard::OpenBoard(const char* serial, bool manualClock) : serial_(serial), buffer_(1 << 20) {
    EXPECT_EQ(tvsim_attach(serial), TVSIM_OK);
    if (manualClock) {
        EXPECT_EQ(tvsim_set_manual_clock(serial, 1), TVSIM_OK);
    }
    EXPECT_EQ(FT_Create(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle_), FT_OK);
    EXPECT_EQ(FT_EnableGPIO(handle_, 1, 1), FT_OK);
    EXPECT_EQ(FT_InitializeOverlapped(handle_, &overlapped_), FT_OK);
    queueRead();
}

OpenBoard::~OpenBoard() {
    FT_Close(handle_);
    tvsim_detach(serial_.c_str());
}

// Only one read is outstanding at a time, and it must be left pending rather than complete at
// once.
void OpenBoard::queueRead() {
    ASSERT_EQ(FT_ReadPipeEx(handle_, FT_PIPE_IN, buffer_.data(), uint32_t(buffer_.size()), &transferred_, &overlapped_),
              FT_IO_PENDING);
}

FT_STATUS OpenBoard::write(std::span<const uint8_t> bytes, uint32_t* written) {
    uint32_t count = 0;
    // The driver takes a non-const pointer, hence the cast. A null overlapped makes this a
    // blocking write. The accepted count is reported even when the status is a failure.
    FT_STATUS status = FT_WritePipe(handle_, FT_PIPE_OUT, const_cast<uint8_t*>(bytes.data()),
                                    uint32_t(bytes.size()), &count, nullptr);
    if (written) *written = count;
    return status;
}

void OpenBoard::writeRegister(uint16_t address, uint32_t value) {
    auto m = writeMessage(address, value);
    Bytes three;
    // All three 8-byte copies go out in one 24-byte write, and every byte must be accepted.
    for (int i = 0; i < 3; ++i) three.insert(three.end(), m.begin(), m.end());
    uint32_t written = 0;
    ASSERT_EQ(write(three, &written), FT_OK);
    ASSERT_EQ(written, three.size());
}

void OpenBoard::requestRead(uint16_t address) {
    uint32_t written = 0;
    ASSERT_EQ(write(readMessage(address), &written), FT_OK);
    ASSERT_EQ(written, 8u);
}

void OpenBoard::boot(std::span<const uint8_t> image, size_t chunk) {
    // The line goes low and then high before the image is sent. With chunk 5, a 3-byte image
    // becomes 12 wire bytes, sent as 5, 5 and 2.
    ASSERT_EQ(FT_WriteGPIO(handle_, 1, 0), FT_OK);
    ASSERT_EQ(FT_WriteGPIO(handle_, 1, 1), FT_OK);
    Bytes wire = quadruple(image);
    for (size_t at = 0; at < wire.size(); at += chunk) {
        std::span<const uint8_t> part(wire.data() + at, std::min(chunk, wire.size() - at));
        uint32_t written = 0;
        ASSERT_EQ(write(part, &written), FT_OK);
        ASSERT_EQ(written, part.size());
    }
    ASSERT_EQ(FT_WriteGPIO(handle_, 1, 0), FT_OK);
}

void OpenBoard::bootDesign(std::string_view lines) {
    double before = stat("boot_count");
    boot(bytesOf("TVXSIM1\n" + std::string(lines)));
    // The boot error text is fetched before the check, so a failed boot prints it.
    char error[256] = {};
    tvsim_boot_error(serial(), error, sizeof error);
    ASSERT_EQ(stat("boot_count"), before + 1) << error;
}

void OpenBoard::advance(double seconds) { ASSERT_EQ(tvsim_advance_clock(serial(), seconds), TVSIM_OK); }

Bytes OpenBoard::drain() {
    Bytes all;
    for (;;) {
        uint32_t n = 0;
        // Polls without waiting. A pending read means nothing more is available yet, and that read
        // stays queued for the next call. A failed or empty completion ends the drain without
        // queuing another read.
        FT_STATUS status = FT_GetOverlappedResult(handle_, &overlapped_, &n, 0);
        if (status == FT_IO_PENDING) return all;
        EXPECT_EQ(status, FT_OK);
        EXPECT_GT(n, 0u) << "a read completed with no bytes";
        if (status != FT_OK || n == 0) return all;
        all.insert(all.end(), buffer_.begin(), buffer_.begin() + n);
        queueRead();
    }
}

}  // namespace simtest
