#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "device/StreamController.h"
#include "support/FakeDevice.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/ThrowsContaining.h"
#include "support/WaitFor.h"

namespace torvex {
namespace {

using test::FakeDevice;
using test::LogCapture;
using test::ManualClock;

std::vector<uint8_t> numbered(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 256);
    return bytes;
}

class StreamControllerTest : public ::testing::Test {
protected:
    FakeDevice device;
    ManualClock clock;
    StreamController stream{device, 1 << 16, clock.source()};
};

TEST_F(StreamControllerTest, EmptyQueueMakesNoDeviceCall) {
    EXPECT_EQ(stream.writeTask(), 0u);
    EXPECT_TRUE(device.offers.empty());
}

// One pass offers at most 4096 bytes and removes what the device accepted;
// a message the device took only part of goes out again whole.
TEST_F(StreamControllerTest, OneWritePassRemovesWhatTheDeviceAccepted) {
    struct Case {
        size_t queued;
        size_t accepted;
        size_t removed;
    };
    const Case cases[] = {
        {10000, 1000, 1000}, {10000, 4096, 4096}, {10000, 0, 0},  {100, 100, 100},
        {10000, 1001, 1000}, {10000, 7, 0},       {4096, 4095, 4088},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("queued " + std::to_string(c.queued) + " accepted " + std::to_string(c.accepted));
        FakeDevice dev;
        StreamController pump(dev, 4096, clock.source());
        std::vector<uint8_t> bytes = numbered(c.queued);
        pump.writeToStream(bytes);

        dev.accept = [&](size_t) { return c.accepted; };
        EXPECT_EQ(pump.writeTask(), c.removed);
        ASSERT_EQ(dev.offers.size(), 1u);
        EXPECT_EQ(dev.offers[0].size(), std::min<size_t>(c.queued, 4096));
        EXPECT_EQ(pump.pendingWriteBytes(), c.queued - c.removed);

        // The next pass starts with the first byte not removed.
        if (c.queued > c.removed) {
            pump.writeTask();
            ASSERT_EQ(dev.offers.size(), 2u);
            EXPECT_EQ(dev.offers[1].front(), bytes[c.removed]);
        }
    }
}

// Whatever whole messages the device takes per pass, the wire carries every
// queued byte once, in the order of the writeToStream calls.
TEST_F(StreamControllerTest, WireOrderIsQueueOrderAcrossPartialWrites) {
    std::vector<uint8_t> expected;
    for (size_t n : {24u, 8u, 5000u, 800u, 8192u}) {
        std::vector<uint8_t> unit = numbered(n);
        for (auto& b : unit) b ^= static_cast<uint8_t>(n);
        stream.writeToStream(unit);
        expected.insert(expected.end(), unit.begin(), unit.end());
    }
    const size_t pattern[] = {4096, 1000, 0, 336, 4096, 8, 16};
    size_t pass = 0;
    device.accept = [&](size_t offered) { return std::min(offered, pattern[pass++ % std::size(pattern)]); };
    while (stream.pendingWriteBytes() > 0) {
        stream.writeTask();
        ASSERT_LT(pass, 1000u);
    }
    EXPECT_EQ(device.wire.size(), expected.size());
    EXPECT_EQ(device.wire, expected);
}

TEST_F(StreamControllerTest, DiscardDropsQueuedBytes) {
    stream.writeToStream(numbered(100));
    stream.discardPendingWrites();
    EXPECT_EQ(stream.pendingWriteBytes(), 0u);
    EXPECT_EQ(stream.writeTask(), 0u);
    EXPECT_TRUE(device.offers.empty());
}

// A board that went away, found before a pass or by the pass's own write:
// the queue is dropped with one WARNING, the device is not offered those
// bytes again, and nothing more can be queued.
TEST_F(StreamControllerTest, LostLinkDropsTheQueueAndQueuesNothingMore) {
    for (const bool foundByTheWrite : {false, true}) {
        SCOPED_TRACE(foundByTheWrite ? "found by the write" : "found before the pass");
        FakeDevice dev;
        StreamController pump(dev, 4096, clock.source());
        pump.writeToStream(numbered(10000));
        if (foundByTheWrite) {
            dev.accept = [&](size_t) {
                dev.lost = true;
                return size_t{0};
            };
        } else {
            dev.lost = true;
        }

        LogCapture capture;
        for (int pass = 0; pass < 5; ++pass) EXPECT_EQ(pump.writeTask(), 0u);
        EXPECT_EQ(pump.pendingWriteBytes(), 0u);
        EXPECT_EQ(dev.offers.size(), foundByTheWrite ? 1u : 0u);
        for (int write = 0; write < 3; ++write) {
            EXPECT_TRUE(test::throwsContaining<std::runtime_error>([&] { pump.writeToStream(numbered(24)); },
                                                                   "board disconnected"));
        }
        EXPECT_EQ(pump.pendingWriteBytes(), 0u);
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                       "[WARNING] Dropped 10000 bytes queued for the board: board disconnected"}));
    }
}

TEST_F(StreamControllerTest, ReadPassesFillTheFifoAndReportItsPeak) {
    LogCapture capture(2);
    device.incoming = {numbered(300)};
    EXPECT_EQ(stream.readTask(), 300u);  // first pass reports at once
    clock.advanceSeconds(0.5);
    EXPECT_EQ(stream.readTask(), 0u);  // nothing read: FIFO unchanged
    EXPECT_EQ(stream.inputFifo().count(), 300u);
    device.incoming = {numbered(200)};
    EXPECT_EQ(stream.readTask(), 200u);
    std::vector<uint8_t> drained(500);
    stream.inputFifo().pop(drained.data(), drained.size());
    clock.advanceSeconds(0.6);
    EXPECT_EQ(stream.readTask(), 0u);  // 1.1 s after the first report
    clock.advanceSeconds(0.2);
    EXPECT_EQ(stream.readTask(), 0u);

    std::vector<uint8_t> expected = numbered(300);
    std::vector<uint8_t> second = numbered(200);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(drained, expected);
    EXPECT_EQ(test::linesContaining(capture.lines(), "Fifo usage"),
              (std::vector<std::string>{"[INFO] Fifo usage: 300 bytes", "[INFO] Fifo usage: 500 bytes"}));
}

// On a quiet line a pass never waits in the device, so another thread may
// read meanwhile; on a line that may carry traffic it waits there, and
// tryReadNow() stays out of the device until that wait has ended.
TEST_F(StreamControllerTest, OnlyALineThatMayCarryTrafficWaitsInTheDevice) {
    stream.wakeReader();  // ends the quiet pass's wait on the host at once
    EXPECT_EQ(stream.readTask(StreamController::Line::Quiet), 0u);
    EXPECT_EQ(device.waits, 0);

    std::atomic<bool> waiting{false};
    std::atomic<bool> dataCame{false};
    device.onWait = [&] {
        waiting = true;
        test::waitFor([&] { return dataCame.load(); });
    };
    device.incoming = {numbered(100)};
    size_t moved = 0;
    std::thread reader([&] { moved = stream.readTask(StreamController::Line::MayCarryTraffic); });
    ASSERT_TRUE(test::waitFor([&] { return waiting.load(); }));
    EXPECT_EQ(stream.tryReadNow(), std::nullopt);
    dataCame = true;
    reader.join();
    EXPECT_EQ(moved, 100u);
    EXPECT_EQ(device.waits, 1);

    device.incoming = {numbered(40)};
    EXPECT_EQ(stream.tryReadNow(), std::optional<size_t>(40));
    EXPECT_EQ(stream.inputFifo().count(), 140u);
}

// One pass takes the device's blocks until one comes back empty or the
// batch is full; the next pass goes on where it stopped.
TEST_F(StreamControllerTest, OnePassTakesABatchOfBlocks) {
    const size_t block = ReadBlock::kCapacity - 4;
    struct Case {
        std::vector<size_t> blocks;
        std::vector<size_t> passes;  // bytes moved by each pass
    };
    const Case cases[] = {
        {{300, 200, 100}, {600, 0}},
        {{300, 0, 200}, {300, 200}},
        {{block, block, block}, {2 * block, block}},
    };
    for (const Case& c : cases) {
        FakeDevice dev;
        StreamController pump(dev, StreamController::kMaxReadBatch * 4, clock.source());
        for (size_t n : c.blocks) dev.incoming.push_back(numbered(n));
        std::vector<size_t> moved;
        for (size_t i = 0; i < c.passes.size(); ++i) moved.push_back(pump.readTask());
        EXPECT_EQ(moved, c.passes);
    }
}

// A parser that falls behind fills the FIFO: the pass then keeps the rest of
// the device's block, takes no more blocks, says so once, and hands on every
// byte in order as room is made.
TEST_F(StreamControllerTest, FullFifoHoldsTheBlockBackAndLosesNothing) {
    LogCapture capture(3);
    FakeDevice dev;
    StreamController pump(dev, 1000, clock.source());
    std::vector<uint8_t> sent;
    for (size_t n : {700u, 600u, 500u}) {
        std::vector<uint8_t> block = numbered(n);
        for (auto& b : block) b ^= static_cast<uint8_t>(n);
        sent.insert(sent.end(), block.begin(), block.end());
        dev.incoming.push_back(std::move(block));
    }

    EXPECT_EQ(pump.readTask(), 1000u);  // 700 and the first 300 of 600
    EXPECT_EQ(dev.incoming.size(), 1u);
    EXPECT_EQ(pump.readTask(), 0u);  // full: no block taken
    EXPECT_EQ(dev.incoming.size(), 1u);

    std::vector<uint8_t> received;
    for (int pass = 0; received.size() < sent.size() && pass < 20; ++pass) {
        std::vector<uint8_t> chunk(450);
        chunk.resize(pump.inputFifo().pop(chunk.data(), chunk.size()));
        received.insert(received.end(), chunk.begin(), chunk.end());
        pump.readTask();
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(test::linesContaining(capture.lines(), "FIFO full"),
              (std::vector<std::string>{"[WARNING] Input FIFO full (1000 bytes): the parser is behind; reading from "
                                        "the board waits for room"}));
}

}  // namespace
}  // namespace torvex
