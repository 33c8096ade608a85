/*
 * Tests the eight-byte register message, both through the writer's byte stream and through
 * encodeRegisterMessage directly. Fixed cases pin the exact bytes for reads and writes. Random
 * registers then check the byte layout and the nibble check for both commands.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "protocol/RegisterMessage.h"
#include "protocol/RegisterWriter.h"

namespace torvex {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(RegisterMessageTest, EncodesTheDocumentedExamples) {
    struct Case {
        Register reg;
        bool write;
        Bytes expected;
    };
    const Case cases[] = {
        {{0xABCD, 0x12345678}, true, {0x00, 0x12, 0xCD, 0xAB, 0xB3, 0x78, 0x56, 0x34}},
        {{0xABCD, 0x12345678}, false, {0x00, 0x12, 0xCD, 0xAB, 0x91, 0x78, 0x56, 0x34}},
        {{0x0012, 0x00000001}, true, {0x00, 0x00, 0x12, 0x00, 0x13, 0x01, 0x00, 0x00}},
        {{0x0012, 0x00000000}, false, {0x00, 0x00, 0x12, 0x00, 0x21, 0x00, 0x00, 0x00}},
        // Only the low 16 address bits travel.
        {{0x7ABCD, 0x12345678}, true, {0x00, 0x12, 0xCD, 0xAB, 0xB3, 0x78, 0x56, 0x34}},
    };
    // Write messages carry 3 and reads 1 in the low nibble of byte 4; the high nibble makes the
    // check pass.
    for (const Case& c : cases) {
        EXPECT_EQ(RegisterWriter::generateRegisterStream(c.reg, c.write), c.expected)
            << std::hex << "address 0x" << c.reg.address << " write " << c.write;
    }
}

// For any register, the XOR of all sixteen nibbles of the message is zero and
// the fields sit where the board expects them.
TEST(RegisterMessageTest, EveryMessageChecksAndCarriesItsFields) {
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        const Register reg{static_cast<uint32_t>(random()), static_cast<uint32_t>(random())};
        const auto command = i % 2 ? RegisterCommand::Write : RegisterCommand::Read;
        const RegisterMessage m = encodeRegisterMessage(reg, command);
        uint8_t x = 0;
        // XOR of all bytes, then nibbleParity on the result. For the first example the bytes XOR
        // to 0xDD, and its two nibbles cancel.
        for (uint8_t b : m) x ^= b;
        ASSERT_EQ(nibbleParity(x), 0) << i;
        ASSERT_EQ(m[0], 0);
        ASSERT_EQ(m[4] & 0x0F, static_cast<int>(command));
        ASSERT_EQ(uint32_t{m[2]} | uint32_t{m[3]} << 8, reg.address & 0xFFFF);
        // The value is split around the command byte: its top byte is at byte 1 and its low three
        // bytes follow the command, lowest first.
        ASSERT_EQ(uint32_t{m[1]} << 24 | uint32_t{m[7]} << 16 | uint32_t{m[6]} << 8 | m[5], reg.value);
    }
}

}  // namespace
}  // namespace torvex
