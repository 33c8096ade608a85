/*
 * Checks the 8-byte register message protocol on a booted board. A write message stores a value,
 * and a read request is answered with one 8-byte read-back frame. An 8-byte window that is not a
 * valid message is skipped one byte at a time and counted, so the stream resynchronises on the
 * next good message. The bytes of a message split over several writes are kept until an abort or
 * flush of the OUT pipe drops them.
 */
#include <cstdint>
#include <vector>

#include "sim/SimHost.h"

using namespace simtest;

namespace {

using RegisterProtocolTest = BootedBoardTest;

// Pins the test's own encoders to fixed byte sequences, so the other tests' writeMessage calls
// rest on a known encoding.
TEST_F(RegisterProtocolTest, TestEncoderMatchesKnownMessages) {
    EXPECT_EQ(writeMessage(0x0012, 1), (std::array<uint8_t, 8>{0x00, 0x00, 0x12, 0x00, 0x13, 0x01, 0x00, 0x00}));
    EXPECT_EQ(writeMessage(0xABCD, 0x12345678),
              (std::array<uint8_t, 8>{0x00, 0x12, 0xCD, 0xAB, 0xB3, 0x78, 0x56, 0x34}));
    EXPECT_EQ(message(1, 0xABCD, 0x12345678), (std::array<uint8_t, 8>{0x00, 0x12, 0xCD, 0xAB, 0x91, 0x78, 0x56, 0x34}));
}

TEST_F(RegisterProtocolTest, WritesStoreTheValueOnceForEachCopy) {
    const Bytes wire = {0x00, 0x12, 0xCD, 0xAB, 0xB3, 0x78, 0x56, 0x34};
    ASSERT_EQ(board().write(wire), FT_OK);
    EXPECT_EQ(board().reg(0xABCD), 0x12345678u);
    board().writeRegister(0x0012, 1);
    EXPECT_EQ(board().reg(0x0012), 1u);
    // One raw message plus three more from writeRegister, which by this count sends each value
    // three times.
    EXPECT_EQ(board().stat("messages"), 1 + 3);
    EXPECT_EQ(board().stat("bad_messages"), 0);
    EXPECT_TRUE(board().drain().empty()) << "writes are not answered";
}

TEST_F(RegisterProtocolTest, ReadRequestIsAnsweredWithOneCheckedReadBackFrame) {
    board().writeRegister(0x0012, 5);
    board().requestRead(0x0012);
    EXPECT_EQ(board().drain(), (Bytes{0x01, 0x00, 0x12, 0x00, 0x16, 0x05, 0x00, 0x00}));

    const std::pair<uint16_t, uint32_t> registers[] = {
        {0x0100, 0x00000000}, {0x0101, 0xFFFFFFFF}, {0xFFFF, 0x80000001}, {0x1234, 0x12345678}, {0x0002, 0x77F},
        {0x0103, 0x00000001}, {0x0104, 0x01000000}, {0x0105, 0x00010000},
    };
    // Each frame is checked field by field: the marker byte, the address, and the value split over
    // bytes 1, 7, 6 and 5. The check byte must then meet both rules.
    for (auto [address, value] : registers) {
        SCOPED_TRACE(address);
        board().writeRegister(address, value);
        board().requestRead(address);
        Bytes f = board().drain();
        ASSERT_EQ(f.size(), 8u);
        EXPECT_EQ(f[0], 0x01);
        EXPECT_EQ(f[2] | f[3] << 8, address);
        EXPECT_EQ(uint32_t(f[1]) << 24 | uint32_t(f[7]) << 16 | uint32_t(f[6]) << 8 | f[5], value);
        EXPECT_EQ(f[4] & 1, 0) << "check byte must have bit 0 clear";
        uint8_t x = 0;
        for (uint8_t b : f) x ^= b;
        EXPECT_EQ(x >> 4, x & 0xF) << "XOR of the frame must have equal nibbles";
    }
    // One answer for the first request plus one for each table entry, nine in all.
    EXPECT_EQ(board().stat("reads_answered"), 1 + std::size(registers));
}

TEST_F(RegisterProtocolTest, InvalidWindowsAreSkippedByOneByteAndCounted) {
    // Returns a copy of the message with byte 4 replaced by the given byte.
    auto withCheck = [](std::array<uint8_t, 8> m, uint8_t byte4) {
        m[4] = byte4;
        return Bytes(m.begin(), m.end());
    };
    const auto good = writeMessage(0x0300, 0xCAFE);
    const auto ones = message(3, 0xFFFF, 0xFFFFFFFF);
    struct Case {
        const char* name;
        Bytes before;
        double skips;
    };
    // Each stray byte costs one skip. A damaged all-ones message is skipped one byte at a time
    // across all eight of its bytes before the good message lines up.
    const Case cases[] = {
        {"one stray byte", {0x55}, 1},
        {"three stray bytes", {0xFF, 0xFF, 0xFF}, 3},
        {"check nibble wrong", withCheck(ones, uint8_t(ones[4] ^ 0x10)), 8},
        {"command 2", withCheck(ones, uint8_t((ones[4] & 0xF0) | 0x2)), 8},
        {"command 0", withCheck(ones, uint8_t((ones[4] & 0xF0) | 0x0)), 8},
        {"first byte not 0", [&] { Bytes m(ones.begin(), ones.end()); m[0] = 0x01; return m; }(), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target register is cleared in each case, so reading 0xCAFE afterwards proves that
        // this case's good message was applied.
        tvsim_set_register(board().serial(), 0x0300, 0);
        double skipped = board().stat("bad_messages");
        double valid = board().stat("messages");
        Bytes wire = c.before;
        wire.insert(wire.end(), good.begin(), good.end());
        ASSERT_EQ(board().write(wire), FT_OK);
        EXPECT_EQ(board().stat("bad_messages"), skipped + c.skips);
        EXPECT_EQ(board().stat("messages"), valid + 1);
        EXPECT_EQ(board().reg(0x0300), 0xCAFEu) << "the message after the damage was lost";
        // Register 0xFFFF staying 0 shows that the damaged message was never applied.
        EXPECT_EQ(board().reg(0xFFFF), 0u);
    }
}

TEST_F(RegisterProtocolTest, MessageSplitAcrossWritesIsKeptUntilAnAbortOrFlush) {
    const auto m = writeMessage(0x0400, 77);
    // Three bytes and then the other five are joined into one message.
    ASSERT_EQ(board().write(std::span(m).first(3)), FT_OK);
    ASSERT_EQ(board().write(std::span(m).subspan(3)), FT_OK);
    EXPECT_EQ(board().reg(0x0400), 77u);

    for (auto drop : {FT_AbortPipe, FT_FlushPipe}) {
        tvsim_set_register(board().serial(), 0x0400, 0);
        ASSERT_EQ(board().write(std::span(m).first(5)), FT_OK);
        // The five buffered bytes are dropped, so the full message written next is parsed from its
        // first byte.
        ASSERT_EQ(drop(board().handle(), FT_PIPE_OUT), FT_OK);
        ASSERT_EQ(board().write(m), FT_OK);
        EXPECT_EQ(board().reg(0x0400), 77u);
    }
    EXPECT_EQ(board().stat("bad_messages"), 0) << "the partial message should have gone, not been skipped";
}

TEST_F(RegisterProtocolTest, HostCannotWriteTheTimeRegister) {
    // The written value is dropped and the register still reads 0, while the control register
    // written next keeps its value.
    board().writeRegister(TIME_LO, 0x12345678);
    EXPECT_EQ(board().reg(TIME_LO), 0u);
    board().writeRegister(TIMING_CTRL, 0x307);
    EXPECT_EQ(board().reg(TIMING_CTRL), 0x307u);
}

}  // namespace
