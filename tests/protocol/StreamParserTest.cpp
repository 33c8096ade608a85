#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "BoardFrames.h"
#include "ParserHarness.h"
#include "support/LogCapture.h"

namespace torvex {
namespace {

using test::append;
using test::Bytes;
using test::multiFrame;
using test::ParserHarness;
using test::singleFrame;

const Bytes kExampleSingle = {0x01, 0x00, 0x12, 0x00, 0x16, 0x05, 0x00, 0x00};

TEST(StreamParserTest, SingleReadBackReachesEveryListenerInOrder) {
    ParserHarness h;
    std::vector<std::string> order;
    test::RecordingSingleListener first(&order, "first"), second(&order, "second");
    h.parser.addSingleRegisterReadListener(&first);
    h.parser.addSingleRegisterReadListener(&second);

    h.feed(kExampleSingle);
    const std::vector<Register> expected = {{0x12, 5}};
    EXPECT_EQ(h.singles.received, expected);
    EXPECT_EQ(first.received, expected);
    EXPECT_EQ(second.received, expected);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(h.parser.bufferedBytes(), 0u);
}

// Any single flipped bit fails the check: nothing is delivered for the frame
// and the frame after it still arrives.
TEST(StreamParserTest, EveryFlippedBitIsRejected) {
    const Bytes next = singleFrame(0x0345, 0xCAFE0010);
    for (int bit = 0; bit < 64; ++bit) {
        ParserHarness h;
        Bytes stream = kExampleSingle;
        stream[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        append(stream, next);
        h.feed(stream);
        EXPECT_EQ(h.singles.received, (std::vector<Register>{{0x0345, 0xCAFE0010}})) << "bit " << bit;
    }
}

TEST(StreamParserTest, SevenBytesWaitForTheEighth) {
    ParserHarness h;
    h.feed(Bytes(kExampleSingle.begin(), kExampleSingle.begin() + 7));
    EXPECT_TRUE(h.singles.received.empty());
    EXPECT_EQ(h.parser.bufferedBytes(), 7u);
    h.feed({kExampleSingle[7]});
    EXPECT_EQ(h.singles.received, (std::vector<Register>{{0x12, 5}}));
    EXPECT_EQ(h.parser.bufferedBytes(), 0u);
}

// A stray host message starts with 0x00: one 4-byte skip counted as "not aligned".
TEST(StreamParserTest, EvenFirstByteIsCountedAsNotAligned) {
    ParserHarness h;
    Bytes stream = {0x00, 0x12, 0xCD, 0xAB, 0xB3, 0x78, 0x56, 0x34};
    append(stream, kExampleSingle);
    h.feed(stream);
    EXPECT_EQ(h.singles.received, (std::vector<Register>{{0x12, 5}}));
    EXPECT_EQ(h.parser.counters().notAligned, 1u);
}

TEST(StreamParserTest, MultiRegisterFramesMatchTheConfiguredList) {
    const Bytes id3 = {0x05, 0x32, 0xAA, 0x7E, 0x10, 0x00, 0x00, 0x00, 0x78, 0x56,
                       0x34, 0x12, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF9};
    Bytes otherId = id3;
    otherId[1] = 0x42;
    otherId.back() ^= 0x32 ^ 0x42;
    Bytes oddSecondValue = id3;
    oddSecondValue[8] |= 1;
    oddSecondValue.back() ^= 1;
    Bytes badXor = id3;
    badXor.back() ^= 0x40;
    const Bytes emptyList = {0x05, 0xF0, 0xAA, 0x7E, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x26};
    const Bytes emptyListId0 = {0x05, 0x00, 0xAA, 0x7E, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6};

    struct Case {
        const char* name;
        bool configure;
        std::vector<uint32_t> addresses;
        uint8_t listId;
        Bytes frame;
        std::vector<std::vector<Register>> delivered;
        uint64_t checksumErrors;
        uint64_t notAlignedMulti;
    };
    const std::vector<Case> cases = {
        {"list 3 of two", true, {0x100, 0x2A0}, 3, id3, {{{0x100, 0x10}, {0x2A0, 0x12345678}}}, 0, 0},
        {"another list id", true, {0x100, 0x2A0}, 3, otherId, {}, 0, 0},
        {"value with bit 0 set", true, {0x100, 0x2A0}, 3, oddSecondValue, {}, 0, 1},
        {"bad XOR", true, {0x100, 0x2A0}, 3, badXor, {}, 1, 0},
        {"empty list after a stop", true, {}, 15, emptyList, {{}}, 0, 0},
        {"nothing configured yet", false, {}, 0, emptyListId0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParserHarness h;
        if (c.configure) h.parser.safeConfigureMultiRegisterParser(c.addresses, c.listId);
        h.feed(c.frame);
        EXPECT_EQ(h.multis.received, c.delivered);
        EXPECT_EQ(h.parser.counters().checksumErrors, c.checksumErrors);
        EXPECT_EQ(h.parser.counters().notAlignedMulti, c.notAlignedMulti);
        EXPECT_TRUE(h.singles.received.empty());
    }
}

// Frames of the previous list still arrive after a list change. Taken for
// damage and searched for a frame start, the last byte of this one (0x01)
// with the read-back after it would pass as a read-back one byte early, and
// the real answer would be lost.
TEST(StreamParserTest, FramesOfAnotherListAreSkippedWhole) {
    Bytes previousList;
    for (uint32_t counter = 0; previousList.empty() || previousList.back() != 0x01; ++counter) {
        previousList = multiFrame(6, {0, 0, 0x7743A000}, counter);
    }
    Bytes stream = previousList;
    append(stream, singleFrame(0x4, 0x14438));
    append(stream, multiFrame(7, {0x10, 0x20, 0x30}));

    ParserHarness h;
    h.parser.safeConfigureMultiRegisterParser({0x100, 0x101, 0x4}, 7);
    h.feed(stream);
    EXPECT_EQ(h.singles.received, (std::vector<Register>{{0x4, 0x14438}}));
    EXPECT_EQ(h.multis.received, (std::vector<std::vector<Register>>{{{0x100, 0x10}, {0x101, 0x20}, {0x4, 0x30}}}));
}

// A frame split across two reads is waited for, at every split point.
TEST(StreamParserTest, MultiRegisterFrameSplitAcrossReadsArrives) {
    const Bytes frame = multiFrame(4, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}, 99);
    for (size_t split = 1; split < frame.size(); ++split) {
        ParserHarness h;
        h.parser.safeConfigureMultiRegisterParser({1, 2, 3, 4, 5, 6, 7}, 4);
        h.feed(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(split)));
        EXPECT_TRUE(h.multis.received.empty());
        h.feed(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(split), frame.end()));
        ASSERT_EQ(h.multis.received.size(), 1u) << "split at " << split;
        EXPECT_EQ(h.multis.received[0][6], (Register{7, 0x70}));
    }
}

// Bytes held across the end of the ring reach the parser in order.
TEST(StreamParserTest, FifoWrapAroundDeliversInOrder) {
    constexpr size_t kFrames = StreamParser::kMaxFifoRead / 8 + 200;
    ParserHarness h(StreamParser::kMaxFifoRead + 1000);
    Bytes stream;
    for (uint32_t i = 0; i < kFrames; ++i) append(stream, singleFrame(i & 0xFFFF, i * 2));
    const size_t firstPush = StreamParser::kMaxFifoRead + 800;
    h.fifo.push(stream.data(), firstPush);
    h.parser.readFifo(h.fifo);  // takes kMaxFifoRead, leaves 800 just before the ring end
    h.parser.parse();
    h.fifo.push(stream.data() + firstPush, stream.size() - firstPush);  // runs over the end
    while (h.parser.readFifo(h.fifo) > 0) h.parser.parse();

    ASSERT_EQ(h.singles.received.size(), kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) {
        ASSERT_EQ(h.singles.received[i], (Register{i & 0xFFFF, i * 2})) << i;
    }
}

// With nothing new to look at, parse() returns without taking the lock.
TEST(StreamParserTest, IdleParseDoesNotTakeTheLock) {
    ParserHarness h;
    std::lock_guard<Spinlock> held(h.parser.getNotificationSpinlock());
    h.parser.parse();  // empty buffer
    h.fifo.push(kExampleSingle.data(), 5);
    h.parser.readFifo(h.fifo);
    h.parser.getNotificationSpinlock().unlock();
    h.parser.parse();  // takes and releases the lock: 5 bytes are not a frame
    h.parser.getNotificationSpinlock().lock();
    h.parser.parse();  // fewer than 8 bytes and nothing new
    EXPECT_EQ(h.parser.bufferedBytes(), 5u);
}

TEST(StreamParserTest, ReportsRatesEveryThreeSeconds) {
    test::LogCapture capture(2);
    ParserHarness h;
    h.parser.readFifo(h.fifo);  // first call reports at once, all zero
    h.clock.advanceSeconds(1.0);
    Bytes hostMessages;
    for (int i = 0; i < 3; ++i) append(hostMessages, {0x00, 0x12, 0xCD, 0xAB, 0xB3, 0x78, 0x56, 0x34});
    h.feed(hostMessages);
    h.clock.advanceSeconds(1.9);
    h.parser.readFifo(h.fifo);
    h.clock.advanceSeconds(0.1);
    h.parser.readFifo(h.fifo);  // 3 s after the first report
    EXPECT_EQ(h.parser.counters().notAligned, 0u);  // counters start over

    const std::vector<std::string> expected = {
        "[INFO] Data rate(parse): 0 bytes/sec", "[INFO] Parse chk: 0 /sec",
        "[INFO] Parse not aligned: 0 /sec",     "[INFO] Parse not aligned multi: 0 /sec",
        "[INFO] Data rate(parse): 8 bytes/sec", "[INFO] Parse chk: 0 /sec",
        "[INFO] Parse not aligned: 1 /sec",     "[INFO] Parse not aligned multi: 0 /sec",
    };
    EXPECT_EQ(capture.lines(), expected);
}

TEST(StreamParserTest, ReadListHoldsAtMostFifteenRegisters) {
    StreamParser parser;
    EXPECT_THROW(parser.configureMultiRegisterParser(std::vector<uint32_t>(16, 1), 1), std::invalid_argument);
    parser.configureMultiRegisterParser(std::vector<uint32_t>(15, 1), 14);
    EXPECT_EQ(parser.expectedHeader(), 0xEF);
}

// Another thread switches between two read lists while frames of both
// arrive: every delivered frame is decoded against the one list its header
// names, never half against the other.
TEST(StreamParserTest, ReconfigurationLandsBetweenFrames) {
    const std::vector<uint32_t> listA = {0x100, 0x104};
    const std::vector<uint32_t> listB = {0x200, 0x204, 0x208};
    Bytes stream;
    for (int i = 0; i < 20000; ++i) {
        append(stream, i % 2 ? multiFrame(1, {0x200, 0x208}) : multiFrame(2, {0x400, 0x408, 0x410}));
    }

    struct Checker : MultiRegisterReadListener {
        void registersRead(const std::vector<Register>& regs) override {
            ++frames;
            for (const Register& r : regs) consistent &= r.value == 2 * r.address;
        }
        int frames = 0;
        bool consistent = true;
    } checker;

    ParserHarness h(stream.size());
    h.parser.addMultiRegisterReadListener(&checker);
    h.parser.safeConfigureMultiRegisterParser(listA, 1);
    std::atomic<bool> done{false};
    std::thread switcher([&] {
        for (int i = 0; !done.load(); ++i) {
            h.parser.safeConfigureMultiRegisterParser(i % 2 ? listA : listB, i % 2 ? 1 : 2);
            std::this_thread::yield();
        }
    });
    for (size_t offset = 0; offset < stream.size(); offset += 4000) {
        size_t n = std::min<size_t>(4000, stream.size() - offset);
        h.fifo.push(stream.data() + offset, n);
        h.parser.readFifo(h.fifo);
        h.parser.parse();
    }
    done = true;
    switcher.join();
    EXPECT_TRUE(checker.consistent);
    EXPECT_GT(checker.frames, 0);
}

}  // namespace
}  // namespace torvex
