/*
 * Exercises the read-back stream of a booted board on a manual clock. Each test programs the
 * addresses and READ_BACK_CFG, starts the board through GLB_CTRL, moves the clock in whole steps
 * and parses the drained bytes into frames. Together the tests cover frame layout and rate, when
 * addresses are taken, stopping and halting, overflow of the output queue, and a blocking read
 * woken by a frame.
 */
#include <thread>
#include <vector>

#include "sim/SimHost.h"

using namespace simtest;

namespace {

// One step is one frame period when s = 0, as the frame counts below expect.
constexpr double kStep = 10e-6;

// Sets bit 31 and bit 0 around the address in bits 8 to 23, so 0x0100 gives 0x80010001. Frames are
// expected to carry the value with bit 0 cleared.
uint32_t valueFor(uint16_t address) { return 0x80000001u | uint32_t(address) << 8; }

class StreamingTest : public BootedBoardTest {
protected:
    // Programs READ_BACK_ADDRESS_0 ... and starts the stream and the board.
    void startStream(const std::vector<uint16_t>& addresses, uint32_t s, uint32_t id) {
        // The addresses are written before the config, because the stream takes them when it
        // starts.
        for (size_t i = 0; i < addresses.size(); ++i)
            board().writeRegister(uint16_t(READ_BACK_ADDRESS_0 + i), addresses[i]);
        board().writeRegister(READ_BACK_CFG, streamConfig(s, id, uint32_t(addresses.size())));
        board().writeRegister(GLB_CTRL, 1);
    }
};

TEST_F(StreamingTest, FramesCarryHeaderValuesCounterAndXorAtTheConfiguredRate) {
    struct Case {
        const char* name;
        std::vector<uint16_t> addresses;
        uint32_t s;
        uint32_t id;
        int steps;
    };
    std::vector<uint16_t> fifteen;
    for (uint16_t a = 0x0100; a < 0x010E; ++a) fifteen.push_back(a);
    fifteen.push_back(TIME_LO);
    const Case cases[] = {
        {"three values every step", {0x0100, 0x0101, TIME_LO}, 0, 5, 6},
        {"one value every 4th step", {0x0102}, 2, 14, 13},
        {"no values", {}, 0, 0, 3},
        {"fifteen values every 2nd step", fifteen, 1, 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // After writing 3 and draining, each case expects no leftover bytes and a counter that
        // starts again at 0.
        board().writeRegister(GLB_CTRL, 3);
        board().drain();
        for (uint16_t a = 0x0100; a < 0x010E; ++a)
            tvsim_set_register(board().serial(), a, valueFor(a));  // odd: bit 0 set
        startStream(c.addresses, c.s, c.id);
        board().advance(c.steps * kStep);

        // There is one frame per period of 2^s steps, so s = 2 over 13 steps gives 3 frames. The
        // header is id * 16 + n, for example 0x53 in the first case. TIME_LO advances by 1000 per
        // step, and frame k is taken at step (k + 1) * period.
        const uint32_t period = 1u << c.s;
        auto frames = parseStreamFrames(board().drain(), c.addresses.size());
        ASSERT_EQ(frames.size(), c.steps / period);
        for (size_t k = 0; k < frames.size(); ++k) {
            EXPECT_EQ(frames[k].header, (c.id << 4) + c.addresses.size());
            EXPECT_EQ(frames[k].counter, k);
            for (size_t i = 0; i < c.addresses.size(); ++i) {
                uint16_t a = c.addresses[i];
                uint32_t expected = a == TIME_LO ? uint32_t((k + 1) * period * 1000) : valueFor(a);
                EXPECT_EQ(frames[k].values[i], expected & ~1u) << "value " << i << " of frame " << k;
            }
        }
        EXPECT_EQ(board().stat("streaming"), 1);
    }
}

TEST_F(StreamingTest, AddressesAreTakenWhenTheStreamStarts) {
    tvsim_set_register(board().serial(), 0x0100, 100);
    tvsim_set_register(board().serial(), 0x0200, 200);
    startStream({0x0100}, 0, 1);
    // Changing the address after the start leaves this stream reading 0x0100.
    board().writeRegister(READ_BACK_ADDRESS_0, 0x0200);
    board().advance(kStep);
    auto frames = parseStreamFrames(board().drain(), 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].values[0], 100u);

    board().writeRegister(READ_BACK_CFG, streamConfig(0, 2, 1));  // restart: takes 0x0200 now
    board().advance(kStep);
    frames = parseStreamFrames(board().drain(), 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header, 0x21);
    EXPECT_EQ(frames[0].values[0], 200u);
    EXPECT_EQ(frames[0].counter, 1u) << "the counter goes on across a restart";
}

TEST_F(StreamingTest, StreamStopsOnTheStopValueAndPausesWhileHalted) {
    startStream({TIME_LO}, 0, 3);
    board().advance(2 * kStep);
    EXPECT_EQ(parseStreamFrames(board().drain(), 1).size(), 2u);

    // While the board is halted no frames come and TIME_LO does not move. Two steps, five halted
    // steps and one more step give 3000.
    board().writeRegister(GLB_CTRL, 0);
    board().advance(5 * kStep);
    EXPECT_TRUE(board().drain().empty()) << "frames while halted";
    board().writeRegister(GLB_CTRL, 1);
    board().advance(kStep);
    auto frames = parseStreamFrames(board().drain(), 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].values[0], 3000u);

    // This config value stops the stream. Only the three frames sent earlier are counted.
    board().writeRegister(READ_BACK_CFG, 0xFF01);
    EXPECT_EQ(board().stat("streaming"), 0);
    board().advance(5 * kStep);
    EXPECT_TRUE(board().drain().empty()) << "frames after the stop value";
    EXPECT_EQ(board().stat("frames_sent"), 3);
}

TEST_F(StreamingTest, FramesThatDoNotFitTheOutputQueueAreDroppedAndCounted) {
    // The queue holds 64 MiB, and a one-value frame is 16 bytes. Filling all but 17 bytes leaves
    // room for one frame. After three steps, one frame is sent, two are dropped and 1 byte stays
    // free. One inject takes that byte and a second inject is refused.
    const size_t limit = size_t{64} << 20;
    const size_t frame = 4 * 1 + 12;
    Bytes filler(limit - frame - 1);  // room for one frame, not two
    ASSERT_EQ(tvsim_inject(board().serial(), filler.data(), filler.size()), TVSIM_OK);
    startStream({TIME_LO}, 0, 1);
    board().advance(3 * kStep);
    EXPECT_EQ(board().stat("frames_sent"), 1);
    EXPECT_EQ(board().stat("frames_dropped"), 2);
    EXPECT_EQ(board().stat("queued_bytes"), limit - 1);
    const uint8_t one = 0;
    EXPECT_EQ(tvsim_inject(board().serial(), &one, 1), TVSIM_OK);
    EXPECT_EQ(tvsim_inject(board().serial(), &one, 1), TVSIM_E_FULL);

    Bytes all = board().drain();
    ASSERT_EQ(all.size(), limit);
    // The single frame that fit sits right after the filler.
    auto frames = parseStreamFrames(std::span(all).subspan(filler.size(), frame), 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].counter, 0u);

    board().advance(kStep);
    frames = parseStreamFrames(board().drain(), 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].counter, 3u) << "dropped frames leave a gap in the counter";
}

// A read waiting in the driver ends with the next frame, whether the board's
// clock is moved by hand or is the wall clock; nothing else wakes it here.
TEST_F(StreamingTest, WaitingReadEndsWithTheNextFrame) {
    for (const bool manual : {true, false}) {
        SCOPED_TRACE(manual ? "clock moved by hand" : "wall clock");
        ASSERT_EQ(tvsim_set_manual_clock(board().serial(), manual), TVSIM_OK);
        ASSERT_EQ(tvsim_set_step(board().serial(), 1e-3), TVSIM_OK);
        board().writeRegister(GLB_CTRL, 3);
        // The board's own queued read is aborted and the pipe flushed, so only this test's read
        // receives the frame.
        ASSERT_EQ(FT_AbortPipe(board().handle(), FT_PIPE_IN), FT_OK);
        ASSERT_EQ(FT_FlushPipe(board().handle(), FT_PIPE_IN), FT_OK);
        ASSERT_EQ(FT_SetPipeTimeout(board().handle(), FT_PIPE_IN, 20000), FT_OK);
        startStream({TIME_LO}, 0, 1);

        FT_OVERLAPPED ov;
        Bytes buffer(1024);
        uint32_t count = 0;
        ASSERT_EQ(FT_InitializeOverlapped(board().handle(), &ov), FT_OK);
        ASSERT_EQ(FT_ReadPipeEx(board().handle(), FT_PIPE_IN, buffer.data(), 1024, &count, &ov), FT_IO_PENDING);
        FT_STATUS status = FT_IO_PENDING;
        // The wait blocks, so it runs on a thread. With the manual clock the main thread advances
        // the clock meanwhile; with the wall clock the frame arrives without help.
        std::thread reader([&] { status = FT_GetOverlappedResult(board().handle(), &ov, &count, 1); });
        if (manual) board().advance(1e-3);
        reader.join();
        ASSERT_EQ(status, FT_OK);
        buffer.resize(count);
        EXPECT_FALSE(parseStreamFrames(buffer, 1).empty());
    }
}

}  // namespace
