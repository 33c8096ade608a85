/*
 * Runs the host's register writer, stream controller and parser against the virtual board on a
 * manual clock. Each fixture boots the board and starts three threads that loop until TearDown.
 * The write thread flushes queued bytes to the device, the read thread pulls the board's bytes
 * into the input FIFO, and the parse thread moves them into the parser. Tests write registers and
 * wait until the board holds them, then trigger reads or start a streamed list. They compare what
 * the listeners heard with the board's own counters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "device/BridgeDrivers.h"
#include "device/FT601Device.h"
#include "device/StreamController.h"
#include "protocol/RegisterWriter.h"
#include "protocol/StreamParser.h"
#include "support/WaitFor.h"
#include "torvexsim/tvsim.h"

// The host's register protocol end to end against the virtual board, with the
// write, read and parse passes on three threads as in a session.
namespace torvex {
namespace {

constexpr const char* kSerial = "TVLINK1";
constexpr uint32_t kGlbCtrl = 0x0001;
constexpr uint32_t kReadBackCfg = 0x0003;
constexpr uint32_t kTimeLo = 0x0004;
constexpr uint32_t kReadBackAddress0 = 0x0010;

// Returns -1 if the board does not know the counter, after recording a failed expectation that
// names it.
double stat(const char* name) {
    double value = -1;
    EXPECT_EQ(tvsim_get_stat(kSerial, name, &value), TVSIM_OK) << name;
    return value;
}

// registerRead runs on the parse thread while the test thread calls received(), so both take the
// mutex and received() returns a copy.
class Singles : public SingleRegisterReadListener {
public:
    void registerRead(Register reg) override {
        std::lock_guard<std::mutex> guard(mutex_);
        received_.push_back(reg);
    }
    std::vector<Register> received() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Register> received_;
};

// Counts frames and checks that every one carries the values the test set.
class Frames : public MultiRegisterReadListener {
public:
    std::vector<Register> expected;  // TIME_LO last, with any value
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> wrong{0};
    // Frames stamped later than this board time.
    std::atomic<uint32_t> after{UINT32_MAX};
    std::atomic<uint64_t> countAfter{0};

    // Runs on the parse thread. A frame is good only if it has as many registers as expected, with
    // matching addresses, and matching values everywhere except at TIME_LO.
    void registersRead(const std::vector<Register>& regs) override {
        bool ok = regs.size() == expected.size();
        for (size_t i = 0; ok && i < regs.size(); ++i) {
            ok = regs[i].address == expected[i].address &&
                 (expected[i].address == kTimeLo || regs[i].value == expected[i].value);
        }
        ++(ok ? count : wrong);
        // after starts at UINT32_MAX, so countAfter stays 0 until a test sets a board time to
        // count from.
        if (ok && regs.back().value > after) ++countAfter;
    }
};

class BoardLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        tvsim_reset();
        ASSERT_EQ(tvsim_attach(kSerial), TVSIM_OK);
        // With the manual clock the board only produces frames during tvsim_advance_clock, which
        // lets runBoard bound each stretch exactly.
        ASSERT_EQ(tvsim_set_manual_clock(kSerial, 1), TVSIM_OK);
        device = std::make_unique<FT601Device>(BridgeDrivers::virtualBridge(), kSerial, driverMutex);
        stream = std::make_unique<StreamController>(*device);
        writer = std::make_unique<RegisterWriter>(*stream);
        parser.addSingleRegisterReadListener(&singles);
        // The writer listens after the test's own listener, so a read-back reaches singles first
        // and then clears the writer's pending request.
        parser.addSingleRegisterReadListener(writer.get());
        parser.addMultiRegisterReadListener(&frames);

        device->startBoot();
        device->write(std::vector<uint8_t>(64, 0x5A));  // an opaque design of 16 bytes
        device->endBoot();
        ASSERT_EQ(stat("boot_count"), 1.0);

        threads.emplace_back([this] {
            while (running) {
                // When nothing was written, the thread sleeps 100 µs instead of spinning.
                if (stream->writeTask() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        threads.emplace_back([this] {
            while (running) stream->readTask();
        });
        threads.emplace_back([this] {
            while (running) {
                parser.readFifo(stream->inputFifo());
                parser.parse();
            }
        });
    }

    // The threads use stream and device, so they are stopped and joined before the device is
    // released.
    void TearDown() override {
        running = false;
        for (auto& t : threads) t.join();
        device.reset();
        tvsim_reset();
    }

    // Waits until the board holds every value, not just until the messages are queued, so later
    // steps see the registers already set.
    void writeRegisters(const std::vector<Register>& regs) {
        for (const Register& r : regs) writer->writeRegister(r);
        ASSERT_TRUE(test::waitFor([&] {
            for (const Register& r : regs) {
                uint32_t value = 0;
                if (tvsim_get_register(kSerial, r.address, &value) != TVSIM_OK || value != r.value) return false;
            }
            return true;
        }));
    }

    // Streams `addresses` as list `listId`, one frame per step.
    void startList(const std::vector<uint32_t>& addresses, uint8_t listId) {
        std::vector<Register> setup;
        // Address i of the list goes into READ_BACK_ADDRESS_0 + i.
        for (size_t i = 0; i < addresses.size(); ++i) setup.push_back({kReadBackAddress0 + uint32_t(i), addresses[i]});
        writeRegisters(setup);
        // The parser learns the list before the board is told to stream it, so it can match the
        // first frames to the list.
        parser.safeConfigureMultiRegisterParser(addresses, listId);
        // The low nibble holds the count and the next nibble the list id: list 5 with 3 addresses
        // gives 0x01000053. GLB_CTRL is set to 1 after that.
        writeRegisters({{kReadBackCfg, 0x01000000u | uint32_t(listId) << 4 | uint32_t(addresses.size())},
                        {kGlbCtrl, 1}});
    }

    // Runs the board for `seconds` and waits until everything it sent is taken.
    void runBoard(double seconds) {
        ASSERT_EQ(tvsim_advance_clock(kSerial, seconds), TVSIM_OK);
        // The clock advance only fills the board's queue; the wait lasts until the read thread has
        // taken every queued byte.
        ASSERT_TRUE(test::waitFor([] { return stat("queued_bytes") == 0.0; }));
    }

    std::mutex driverMutex;
    std::unique_ptr<FT601Device> device;
    std::unique_ptr<StreamController> stream;
    std::unique_ptr<RegisterWriter> writer;
    StreamParser parser;
    Singles singles;
    Frames frames;
    std::atomic<bool> running{true};
    std::vector<std::thread> threads;
};

TEST_F(BoardLinkTest, WrittenRegistersReadBack) {
    const std::vector<Register> regs = {
        {0x0100, 1234}, {0x0101, 0}, {0x0102, 0xFFFFFFFF}, {0x0103, 0x80000001}, {0xFFFF, 0x12345678}};
    writeRegisters(regs);
    // Only the address of a read request matters, so the value is left at 0.
    for (const Register& r : regs) writer->triggerRegisterRead({r.address, 0});
    ASSERT_TRUE(test::waitFor([&] { return singles.received().size() >= regs.size(); }));
    EXPECT_EQ(singles.received(), regs);
    // The writer hears each read-back after the test's listener.
    EXPECT_TRUE(test::waitFor([&] { return !writer->readRequestsPending(); }));
    EXPECT_EQ(stat("bad_messages"), 0.0);
}

TEST_F(BoardLinkTest, EveryStreamedFrameArrives) {
    writeRegisters({{0x0100, 1234}, {0x0101, 5678}});
    frames.expected = {{0x0100, 1234}, {0x0101, 5678}, {kTimeLo, 0}};
    startList({0x0100, 0x0101, kTimeLo}, 5);
    runBoard(0.2);
    // Waits until every frame the board sent has been judged good or wrong, then requires all of
    // them to be good.
    ASSERT_TRUE(test::waitFor([&] { return frames.count + frames.wrong >= stat("frames_sent"); }));
    EXPECT_EQ(frames.count, stat("frames_sent"));
    // 0.2 s of board time must give at least 20000 frames, that is at least 100000 frames a
    // second.
    EXPECT_GE(frames.count, 20000u);
    EXPECT_EQ(frames.wrong, 0u);
}

// Flipped bits, lost words and foreign words on the line cost only the
// frames they hit; once the line is clean again, every frame arrives.
TEST_F(BoardLinkTest, StreamRecoversFromLineFaults) {
    writeRegisters({{0x0100, 1234}, {0x0101, 5678}});
    frames.expected = {{0x0100, 1234}, {0x0101, 5678}, {kTimeLo, 0}};
    startList({0x0100, 0x0101, kTimeLo}, 7);
    for (const char* fault : {"corrupt_rate", "drop_rate", "garbage_rate"}) {
        ASSERT_EQ(tvsim_set_fault(kSerial, fault, 0.002), TVSIM_OK);
    }
    runBoard(0.2);
    const double faultySent = stat("frames_sent");
    // Under faults, only half of the frames sent need to arrive before the faults are switched
    // off.
    ASSERT_TRUE(test::waitFor([&] { return frames.count >= faultySent * 0.5; }));

    for (const char* fault : {"corrupt_rate", "drop_rate", "garbage_rate"}) {
        ASSERT_EQ(tvsim_set_fault(kSerial, fault, 0), TVSIM_OK);
    }
    // Count the frames of a clean stretch by their time stamps.
    uint32_t boardTime = 0;
    ASSERT_EQ(tvsim_get_register(kSerial, kTimeLo, &boardTime), TVSIM_OK);
    // Frames stamped after the board time read here were sent after the faults stopped, so
    // countAfter counts only the clean stretch.
    frames.after = boardTime;
    const double sentBefore = stat("frames_sent");
    runBoard(0.2);
    const double cleanSent = stat("frames_sent") - sentBefore;
    ASSERT_TRUE(test::waitFor([&] { return frames.countAfter >= cleanSent; }));
    EXPECT_EQ(frames.countAfter, cleanSent);
}

}  // namespace
}  // namespace torvex
