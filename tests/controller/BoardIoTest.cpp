#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "VirtualBoard.h"
#include "log/Error.h"
#include "protocol/BoardFrames.h"
#include "support/LogCapture.h"
#include "support/ThrowsContaining.h"
#include "support/WaitFor.h"
#include "torvexsim/tvsim.h"

// Register writes, synchronous reads, read lists and timed samples between
// the controller and the virtual board.
namespace torvex {
namespace {

using State = HILDeviceController::SessionState;
using ReadList = HILDeviceController::ReadListConfiguration;
using Writes = std::vector<Register>;
using test::LogCapture;
using test::waitFor;

// Keeps every sample it is given.
class SampleLog : public MultiSignalReadListener {
public:
    void multiSignalRead(const TimedMultiSignalSample& sample) override {
        std::lock_guard<std::mutex> guard(mutex_);
        samples_.push_back(sample);
    }
    std::vector<TimedMultiSignalSample> samples() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return samples_;
    }
    size_t count() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return samples_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<TimedMultiSignalSample> samples_;
};

class BoardIoTest : public test::VirtualBoard {
protected:
    void SetUp() override {
        VirtualBoard::SetUp();
        open();
        controller->addMultiSignalListener(&samples);
    }

    SampleLog samples;
};

TEST_F(BoardIoTest, SignalWritesReachTheirRegisters) {
    boot();
    setFault("tap", 1);
    controller->writeSignal("vin", 0.5);
    EXPECT_THROW(controller->writeSignal("vin", 40000.0), Error);  // out of range: nothing is sent
    controller->writeRawSignal("count", 0xCAFEF00D);
    controller->writeSignal("nosuch", 1.0);  // no parameter: nothing
    flush();
    EXPECT_EQ(tappedWrites(), (Writes{{0x0100, 0x8000}, {0x0102, 0xCAFEF00D}}));
    EXPECT_EQ(reg(0x0100), 0x8000u);
    EXPECT_EQ(reg(0x0102), 0xCAFEF00Du);
}

// Registers the design does not declare, control registers included, are
// written at address 0.
TEST_F(BoardIoTest, UndeclaredRegistersGoToAddressZero) {
    std::vector<test::SignalEntry> withoutGlbCtrl = test::controlSignals();
    withoutGlbCtrl.erase(withoutGlbCtrl.begin());
    boot(test::designImage(), withoutGlbCtrl + test::userSignals());
    setFault("tap", 1);
    controller->start();
    controller->writeRawSignal("nosuch", 42);
    flush();
    EXPECT_EQ(tappedWrites(), (Writes{{0x0000, 1}, {0x0000, 42}}));
    EXPECT_EQ(stat("running"), 0);
    EXPECT_EQ(controller->getState().state, State::Running);
}

TEST_F(BoardIoTest, ExecutionIndexSetsTimingControl) {
    boot();
    const std::pair<unsigned long long, uint32_t> cases[] = {{3, 0x307}, {0, 0x000}, {7, 0x77F}, {8, 0}};
    for (auto [index, value] : cases) {
        SCOPED_TRACE(index);
        setReg(test::kTimingCtrl, 0xFFFF);
        controller->setExecutionIndex(index);
        flush();
        EXPECT_EQ(reg(test::kTimingCtrl), value);
    }
}

// The board's answer comes back decoded by the signal's parameter.
TEST_F(BoardIoTest, SyncReadReturnsTheBoardsValue) {
    boot();
    struct Case {
        const char* name;
        uint32_t address;
        uint32_t word;
        double timeout;
        double value;
    };
    const Case cases[] = {
        {"vout", 0x0101, 3 * 65535, 20.0, 3.0},
        {"vout", 0x0101, static_cast<uint32_t>(-2 * 65535), 20.0, -2.0},
        {"count", 0x0102, 123457, 20.0, 123457.0},
        {"count", 0x0102, 9, 1e300, 9.0},  // a huge time-out is cut, not overflowed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setReg(c.address, c.word);
        double value = NAN;
        ASSERT_TRUE(controller->readSignalSync(c.name, c.timeout, value));
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_TRUE(controller->writeOperationsCompleted());
    }
}

TEST_F(BoardIoTest, SyncReadTimeOutMustBeSeconds) {
    boot();
    double value = 0;
    for (double timeout : {-1.0, -0.0001, double(NAN)}) {
        try {
            controller->readSignalSync("vout", timeout, value);
            ADD_FAILURE() << timeout << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.status(), Status::InvalidArgument);
            EXPECT_STREQ(e.what(), "timeout must be a number of seconds \xE2\x89\xA5 0");
        }
    }
}

// A board that never answers: the read times out, the request stays pending
// until it expires (also while the simulation is stopped) with a com error.
TEST_F(BoardIoTest, UnansweredSyncReadTimesOutAndExpires) {
    boot();
    setFault("drop_rate", 1);
    LogCapture capture;
    double value = 123;
    EXPECT_FALSE(controller->readSignalSync("vout", 0.0005, value));
    EXPECT_FALSE(controller->readSignalSync("vout", 0.05, value));
    EXPECT_EQ(value, 123);
    ASSERT_TRUE(waitFor([&] { return stat("messages") >= 2; }));
    EXPECT_FALSE(controller->writeOperationsCompleted());
    ASSERT_TRUE(waitFor([&] { return controller->writeOperationsCompleted(); }));
    // The error is reported on the write thread after the request is dropped:
    // a later request has seen it written.
    controller->runSyncRequest([] {}, "after the expiry");
    EXPECT_EQ(test::linesContaining(capture.lines(), "[ERROR]"), std::vector<std::string>{"[ERROR] Unknown com error"});
}

// Two threads reading different signals at once each get their own value.
TEST_F(BoardIoTest, ConcurrentSyncReadsKeepTheirValues) {
    boot();
    setReg(0x0101, 2 * 65535);
    setReg(0x0102, 77);
    std::atomic<int> wrong{0};
    auto reader = [&](const char* name, double expected) {
        for (int i = 0; i < 50; ++i) {
            double value = 0;
            if (!controller->readSignalSync(name, 20.0, value) || value != expected) wrong.fetch_add(1);
        }
    };
    std::thread a(reader, "vout", 2.0);
    std::thread b(reader, "count", 77.0);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A synchronous read never overtakes a write requested before it: one still
// queued for the write thread, or one whose messages the write thread has
// queued but maybe not yet handed to the device.
TEST_F(BoardIoTest, SyncReadSeesEveryEarlierWrite) {
    boot();
    uint32_t word = 100;
    for (bool queued : {true, false}) {
        SCOPED_TRACE(queued ? "write still queued" : "written just before");
        for (int i = 0; i < 20; ++i) {
            ++word;
            auto write = [this, word] { controller->writeRawSignal("count", word); };
            if (queued) {
                controller->addRequest(write, "queued write");
            } else {
                write();
            }
            double value = 0;
            ASSERT_TRUE(controller->readSignalSync("count", 20.0, value));
            ASSERT_EQ(value, word);
        }
    }
}

// Stream samples reach listeners on the parse thread alone, every one and in
// order, while synchronous reads run on a streaming board and on a stopped
// one (callers decode their answers themselves, and stream frames with them).
TEST_F(BoardIoTest, StreamSamplesStayOnTheParseThreadWhileReadsRun) {
    class ThreadLog : public MultiSignalReadListener {
    public:
        void multiSignalRead(const TimedMultiSignalSample&) override {
            std::lock_guard<std::mutex> guard(mutex);
            threads.insert(std::this_thread::get_id());
        }
        std::mutex mutex;
        std::set<std::thread::id> threads;
    } threadLog;
    controller->addMultiSignalListener(&threadLog);
    boot();
    setReg(0x0102, 5);
    controller->setReadList({{"count"}, 0, true});
    auto readsFive = [&] {
        for (int i = 0; i < 20; ++i) {
            double value = 0;
            ASSERT_TRUE(controller->readSignalSync("count", 20.0, value));
            ASSERT_EQ(value, 5.0);
        }
    };
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        controller->start();
        const size_t before = samples.count();
        readsFive();
        ASSERT_TRUE(waitFor([&] { return samples.count() >= before + 20; }));
        controller->stop();
        readsFive();
        // Held back or not, every frame of the run came, in the board's order.
        const std::vector<TimedMultiSignalSample> got = samples.samples();
        for (size_t i = before + 1; i < got.size(); ++i) {
            ASSERT_EQ(got[i].frameCounter, got[i - 1].frameCounter + 1) << i;
        }
    }
    std::lock_guard<std::mutex> guard(threadLog.mutex);
    ASSERT_EQ(threadLog.threads.size(), 1u);
    EXPECT_NE(*threadLog.threads.begin(), std::this_thread::get_id());
}

// An answer that comes long after its request (here put on the line by hand,
// the board's own being lost) still reaches the waiting caller, also after a
// stop, with the read thread asleep on the host.
TEST_F(BoardIoTest, LateAnswerReachesTheWaitingCaller) {
    boot();
    controller->start();
    controller->stop();
    setFault("drop_rate", 1);
    const double messagesBefore = stat("messages");
    std::thread board([&] {
        if (!waitFor([&] { return stat("messages") > messagesBefore; })) return;
        // Later than the caller polls for its answer itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const test::Bytes answer = test::singleFrame(0x0102, 4321);
        EXPECT_EQ(tvsim_inject(kSerial, answer.data(), answer.size()), TVSIM_OK);
    });
    double value = 0;
    EXPECT_TRUE(controller->readSignalSync("count", 20.0, value));
    board.join();
    EXPECT_EQ(value, 4321.0);
}

// A list longer than the board holds keeps its first 14 names plus the board
// time register: fifteen address registers, nothing beyond.
TEST_F(BoardIoTest, OverlongReadListIsCutWithAWarning) {
    std::vector<test::SignalEntry> many;
    ReadList list;
    for (uint32_t i = 0; i < 20; ++i) {
        many.push_back({"s" + std::to_string(i), "Integer", 0x0200 + i});
        list.names.push_back(many.back().name);
    }
    boot(test::designImage(), test::controlSignals() + many);
    setFault("tap", 1);
    LogCapture capture;
    controller->setReadList(list);
    flush();
    EXPECT_EQ(test::linesContaining(capture.lines(), "[WARNING]"),
              std::vector<std::string>{"[WARNING] setReadList: 20 signals requested, device holds 14; dropping the rest"});

    Writes expected{{test::kReadBackCfg, 0xFF00}};
    for (uint32_t i = 0; i < 14; ++i) expected.push_back({test::kReadBackAddress0 + i, 0x0200 + i});
    expected.push_back({test::kReadBackAddress0 + 14, test::kTimeLo});
    EXPECT_EQ(tappedWrites(), expected);
}

// Every new list takes the next id (1 ... 14, then 0), and while running it
// streams at once; a stop switches the stream off.
TEST_F(BoardIoTest, ReadListIdsAndStreamingValues) {
    boot();
    controller->start();
    flush();
    EXPECT_EQ(reg(test::kReadBackCfg), 0u) << "an empty list streams nothing";

    std::vector<uint32_t> ids;
    for (int call = 0; call < 15; ++call) {
        controller->setReadList({{"vin", "vout"}, 2, true});
        flush();
        const uint32_t cfg = reg(test::kReadBackCfg);
        EXPECT_EQ(cfg & ~0xF0u, 0x01000303u);
        ids.push_back((cfg >> 4) & 0xF);
        if (call == 4) {
            EXPECT_EQ(cfg, 0x01000353u);
        }
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0}));

    setFault("tap", 1);
    controller->stop();
    flush();
    EXPECT_EQ(tappedWrites(), (Writes{{test::kGlbCtrl, 3}, {test::kGlbCtrl, 0}, {test::kReadBackCfg, 0xFF03}}));
    EXPECT_EQ(stat("streaming"), 0);
}

TEST_F(BoardIoTest, SamplingIndexAboveFifteenIsRefused) {
    try {
        controller->setReadList({{"vin"}, 16, true});
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.status(), Status::InvalidArgument);
        EXPECT_STREQ(e.what(), "sampling index must be 0..15");
    }
}

// Samples carry the listed values and the board's own time, which runs on
// across the 32-bit wrap of TIME_LO.
TEST_F(BoardIoTest, SamplesCarryTheBoardTimeAcrossItsWrap) {
    boot();
    ASSERT_EQ(tvsim_set_manual_clock(kSerial, 1), TVSIM_OK);
    setReg(0x0100, 4 * 65535);
    setReg(0x0102, 1000);
    controller->setReadList({{"count", "vin"}, 0, true});
    controller->start();
    flush();
    const uint32_t firstTicks = 0xFFFFF000;  // wraps on the fifth step of 1000 ticks
    setReg(test::kTimeLo, firstTicks);
    ASSERT_EQ(tvsim_advance_clock(kSerial, 10 * test::kStepSeconds), TVSIM_OK);
    ASSERT_TRUE(waitFor([&] { return samples.count() >= 10; }));

    const std::vector<TimedMultiSignalSample> got = samples.samples();
    ASSERT_EQ(got.size(), 10u);
    // The first frame's time is its board time from zero.
    const double firstTime = got[0].time;
    EXPECT_TRUE(std::abs(firstTime - firstTicks * 1e-8) < 1e-9 || std::abs(firstTime - (firstTicks + 1000) * 1e-8) < 1e-9)
        << firstTime;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].values, (std::vector<double>{1000.0, 4.0})) << i;
        EXPECT_NEAR(got[i].time - firstTime, double(i) * test::kStepSeconds, 1e-9) << i;
    }
}

// A stopped stream starts again on the next start, with the list programmed
// again: the samples go on.
TEST_F(BoardIoTest, StreamResumesAfterStopAndStart) {
    boot();
    setReg(0x0102, 64);
    controller->setReadList({{"count"}, 4, true});
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        controller->start();
        const size_t before = samples.count();
        ASSERT_TRUE(waitFor([&] { return samples.count() >= before + 20; }));
        controller->stop();
        EXPECT_EQ(samples.samples().back().values, std::vector<double>{64.0});
    }
}

// Loading another design replaces the whole table: a name only the previous
// design knew now goes to address 0.
TEST_F(BoardIoTest, LoadingReplacesTheWholeTable) {
    boot(test::designImage(), test::controlSignals() + test::userSignals() + std::vector<test::SignalEntry>{{"old", "Integer", 0x0130}});
    controller->writeRawSignal("old", 5);
    flush();
    EXPECT_EQ(reg(0x0130), 5u);

    boot();
    setFault("tap", 1);
    controller->writeRawSignal("old", 6);
    flush();
    EXPECT_EQ(tappedWrites(), (Writes{{0x0000, 6}}));
}

// Messages queued while no design was booted are dropped by the next load,
// not sent to the new design.
TEST_F(BoardIoTest, LoadingDropsMessagesQueuedForThePreviousDesign) {
    load("");
    controller->writeRawSignal("count", 1234);
    controller->setExecutionIndex(5);
    boot();
    setFault("tap", 1);
    flush();
    EXPECT_EQ(tappedWrites(), Writes{});
    EXPECT_EQ(reg(0x0102), 0u);
    EXPECT_EQ(reg(test::kTimingCtrl), 0u);
}

// A load whose image cannot be read fails and leaves the running design as it was.
TEST_F(BoardIoTest, UnreadableImageChangesNothing) {
    boot();
    controller->start();
    const std::string missing = dir / "missing.bin";
    EXPECT_TRUE(test::throwsContaining<std::runtime_error>(
        [&] { controller->loadProgram(missing, interfaceOf(test::controlSignals())); }, "Failed to open file: " + missing));
    EXPECT_EQ(state(), State::Running);
    setReg(0x0101, 65535);
    double value = 0;
    ASSERT_TRUE(controller->readSignalSync("vout", 20.0, value));
    EXPECT_EQ(value, 1.0);
}

}  // namespace
}  // namespace torvex
