#include <string>

#include "sim/SimHost.h"

using namespace simtest;

namespace {

// Copies the board's last boot error into a zeroed buffer and returns it up to the first NUL. A
// negative length fails the test instead of being returned.
std::string bootError(const char* serial) {
    char text[512] = {};
    int length = tvsim_boot_error(serial, text, sizeof text);
    EXPECT_GE(length, 0);
    return text;
}

using BootTest = SimTest;

TEST_F(BootTest, BoardJudgesTheImageWhenTheBootLineFalls) {
    struct Case {
        const char* name;
        Bytes wire;  // what the host sends while the boot line is high
        bool accepted;
        double imageSize;
        const char* error;
    };
    const Bytes image = {0xA5, 0x00, 0xFF, 0x5A, 0x11};
    // Each image byte occupies four consecutive bytes, so wire index 9 falls in the group at bytes
    // 8 to 11, which is the range the expected error names.
    Bytes oneGroupBroken = quadruple(image);
    oneGroupBroken[9] ^= 0x01;  // third image byte, second copy
    Bytes cut = quadruple(image);
    cut.pop_back();
    const Case cases[] = {
        {"five bytes, each four times", quadruple(image), true, 5, ""},
        {"one byte", quadruple(Bytes{0xA5}), true, 1, ""},
        {"nothing", {}, false, 0, "the image is empty"},
        {"a group with two values", oneGroupBroken, false, 0, "bytes 8 to 11 of the image differ"},
        {"length not a multiple of 4", cut, false, 0, "19 bytes long, not a multiple of 4"},
    };
    // One board serves every case, so the boot and failure totals add up across cases. They are
    // doubles so that they compare directly with stat values.
    OpenBoard board;
    double boots = 0, failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing 1 raises the boot line; boot_mode and boot_line must both read 1 before any
        // image byte is sent.
        ASSERT_EQ(FT_WriteGPIO(board.handle(), 1, 1), FT_OK);
        EXPECT_EQ(board.stat("boot_mode"), 1);
        EXPECT_EQ(board.stat("boot_line"), 1);
        // The "nothing" case sends no bytes at all between raising and lowering the line.
        if (!c.wire.empty()) {
            ASSERT_EQ(board.write(c.wire), FT_OK);
        }
        // Lowering the line is the moment the board accepts or rejects what it collected.
        ASSERT_EQ(FT_WriteGPIO(board.handle(), 1, 0), FT_OK);
        (c.accepted ? boots : failures) += 1;
        EXPECT_EQ(board.stat("boot_mode"), 0);
        EXPECT_EQ(board.stat("boot_count"), boots);
        EXPECT_EQ(board.stat("boot_failures"), failures);
        EXPECT_EQ(board.stat("image_size"), c.imageSize);
        // A successful case expects the empty string, which find locates at position 0 in any
        // text, so only failed cases actually test the message.
        EXPECT_NE(bootError(board.serial()).find(c.error), std::string::npos) << bootError(board.serial());

        // Only a board with a design acts on register messages.
        board.writeRegister(0x0100, 42);
        EXPECT_EQ(board.reg(0x0100), c.accepted ? 42u : 0u);
        // Resets the register through the script interface rather than a host message, so the next
        // case starts from 0.
        tvsim_set_register(board.serial(), 0x0100, 0);
    }
    // Three cases are rejected, and in each of them the one register write reaches the board as
    // three ignored messages.
    EXPECT_EQ(board.stat("ignored_messages"), 3 * 3);
}

TEST_F(BootTest, ImageMayArriveInWritesThatSplitItsGroups) {
    OpenBoard board;
    Bytes image(1000);
    // The byte values are i * 7 truncated to 8 bits, so neighbouring bytes differ and a misplaced
    // group would change the image.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7);
    board.boot(image, 7);  // 7-byte writes cut every group somewhere
    EXPECT_EQ(board.stat("boot_count"), 1);
    EXPECT_EQ(board.stat("image_size"), 1000);
    EXPECT_EQ(board.stat("design_lines"), 0) << "an image without the marker has no behaviour";
}

TEST_F(BootTest, GoodBootClearsRegistersAndLeavesTheBoardHaltedAtTimeZero) {
    OpenBoard board;
    board.boot(Bytes{1, 2, 3, 4});
    board.writeRegister(0x0200, 5);
    // Streaming is turned on here only so the test can later check that entering boot mode stops
    // it.
    board.writeRegister(READ_BACK_CFG, streamConfig(0, 1, 0));
    board.writeRegister(GLB_CTRL, 1);
    board.advance(0.001);
    // Time must have moved before the reboot, or reading TIME_LO as 0 afterwards would prove
    // nothing.
    ASSERT_GT(board.reg(TIME_LO), 0u);

    // Entering boot mode halts and stops the stream at once.
    ASSERT_EQ(FT_WriteGPIO(board.handle(), 1, 1), FT_OK);
    EXPECT_EQ(board.stat("running"), 0);
    EXPECT_EQ(board.stat("streaming"), 0);
    // Entering boot mode also discards the previous image size.
    EXPECT_EQ(board.stat("image_size"), 0);
    ASSERT_EQ(board.write(quadruple(Bytes{9, 9, 9, 9})), FT_OK);
    ASSERT_EQ(FT_WriteGPIO(board.handle(), 1, 0), FT_OK);
    EXPECT_EQ(board.stat("boot_count"), 2);
    // The second boot must clear the control words, the time and the register the host wrote
    // earlier.
    for (uint16_t address : {GLB_CTRL, READ_BACK_CFG, TIME_LO, uint16_t(0x0200)}) EXPECT_EQ(board.reg(address), 0u);
    // This first drain throws away bytes streamed before the reboot. After one more millisecond
    // the time must still read 0 and nothing new may have been streamed, because the board stays
    // halted and the stream stays off.
    board.drain();
    board.advance(0.001);
    EXPECT_EQ(board.reg(TIME_LO), 0u);
    EXPECT_TRUE(board.drain().empty());
}

TEST_F(BootTest, BadDesignLineFailsTheBootAndNamesTheLine) {
    struct Case {
        const char* lines;
        const char* error;
    };
    const Case cases[] = {
        {"sine 0x100 10 1\nwobble 0x101 0x100\n", "line 3: unknown command 'wobble'"},
        {"copy 0x101\n", "line 2: expected 'copy DST SRC'"},
        {"copy 0x10000 0x100\n", "line 2: '0x10000' is not a register address"},
        {"copy 0x100 12z\n", "line 2: '12z' is not a register address"},
        {"# fine\n\ncopy 0x0004 0x100\n", "line 4: destination 0x0004 lies in the control block"},
        {"sine 0x100 ten 1\n", "line 2: 'ten' is not a number"},
        {"sine 0x100 10 0\n", "line 2: the period must be greater than 0"},
        {"sine 0x100 10 nan\n", "line 2: 'nan' is not a number"},
        {"lag 0x100 0x101 -1\n", "line 2: the time constant must not be negative"},
    };
    OpenBoard board;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The board is shared, so each case compares against the failure count before its own
        // boot.
        double failures = board.stat("boot_failures");
        board.boot(bytesOf(std::string("TVXSIM1\n") + c.lines));
        EXPECT_EQ(board.stat("boot_failures"), failures + 1);
        EXPECT_TRUE(bootError(board.serial()).starts_with(c.error)) << bootError(board.serial());
        EXPECT_EQ(board.stat("image_size"), 0);
    }
    // No case may ever be accepted.
    EXPECT_EQ(board.stat("boot_count"), 0);
}

}  // namespace
