/*
 * Tests the controller's request queue, boot sequence and run control against the virtual board
 * fixture. RecordingDevice wraps the bridge to record the size of every write, and opaqueImage
 * supplies image bytes of any length. Each test opens a controller, usually boots a design, then
 * checks state reports, board registers and board stats read back through the fixture. Requests go
 * in either through addRequest, which returns at once, or through runSyncRequest, which returns
 * after its task ran; their order, mutual exclusion and exception handling are checked here.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "VirtualBoard.h"
#include "device/FT601Device.h"
#include "log/Error.h"
#include "support/LogCapture.h"
#include "support/ThrowsContaining.h"
#include "support/WaitFor.h"

// The controller's request queue, boot and run control against the virtual board.
namespace torvex {
namespace {

using State = HILDeviceController::SessionState;
using test::LogCapture;
using test::VirtualBoard;
using test::waitFor;

// Passes everything to the bridge and remembers the size of every write.
class RecordingDevice : public BootableDuplexStreamDevice {
public:
    // Owns the wrapped device; every call is forwarded to it unchanged.
    explicit RecordingDevice(std::unique_ptr<BootableDuplexStreamDevice> inner) : inner_(std::move(inner)) {}

    void startBoot() override { inner_->startBoot(); }
    void endBoot() override { inner_->endBoot(); }
    // The size is recorded under the mutex before forwarding, so a write the inner device rejects
    // is still counted; sizes() may be read from the test thread while the controller writes.
    size_t write(std::vector<uint8_t> data) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            sizes_.push_back(data.size());
        }
        return inner_->write(std::move(data));
    }
    const ReadBlock& read() override { return inner_->read(); }
    void close() override { inner_->close(); }
    bool isOpen() const override { return inner_->isOpen(); }
    bool linkLost() const override { return inner_->linkLost(); }

    // Returns a copy so the caller compares without holding the lock.
    std::vector<size_t> sizes() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return sizes_;
    }

private:
    std::unique_ptr<BootableDuplexStreamDevice> inner_;
    mutable std::mutex mutex_;
    std::vector<size_t> sizes_;
};

std::string opaqueImage(size_t n) {
    std::string image(n, '\0');
    // Bytes cycle through 0..250: byte 251 is 0 again, so the pattern does not line up with
    // power-of-two chunk sizes.
    for (size_t i = 0; i < n; ++i) image[i] = static_cast<char>(i % 251);
    return image;
}

class ControllerTest : public VirtualBoard {};

TEST_F(ControllerTest, DesignBootsWithRisingProgress) {
    open();
    EXPECT_EQ(state(), State::Idle);
    EXPECT_EQ(controller->getState().bootProgress, 0.0);

    load(test::designImage());
    std::vector<double> progress;
    // Every poll records the progress and checks that the report is Booting or Stopped, nothing
    // else, until Stopped.
    ASSERT_TRUE(waitFor([&] {
        const HILDeviceController::StateReport report = controller->getState();
        progress.push_back(report.bootProgress);
        EXPECT_TRUE(report.state == State::Booting || report.state == State::Stopped);
        return report.state == State::Stopped;
    }));
    // Progress may repeat between polls but never decreases.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_EQ(controller->getState().elapsed, 0.0);
    EXPECT_EQ(stat("boot_count"), 1);
    EXPECT_EQ(stat("image_size"), test::designImage().size());
    EXPECT_EQ(stat("design_lines"), 1);
    EXPECT_EQ(stat("boot_line"), 0);
}

// 0x80001 image bytes are two writes on the wire: 0x200000 bytes, then 4.
TEST_F(ControllerTest, ImageOneByteOverAChunkTakesTwoWrites) {
    auto recording = std::make_unique<RecordingDevice>(bridge());
    // The raw pointer stays usable after the move because the controller keeps the device alive.
    RecordingDevice* device = recording.get();
    open(std::move(recording));
    boot(opaqueImage(0x80001));
    // The two writes sum to 0x200004 bytes, four times the image size of 0x80001.
    EXPECT_EQ(device->sizes(), (std::vector<size_t>{0x200000, 4}));
    EXPECT_EQ(stat("image_size"), 0x80001);
    EXPECT_EQ(stat("boot_failures"), 0);
}

TEST_F(ControllerTest, EmptyImageNeverBoots) {
    open();
    load("");
    // Each sync request runs after everything queued before it, so twenty of them give the empty
    // load ample turns on the queue.
    for (int pass = 0; pass < 20; ++pass) controller->runSyncRequest([] {}, "pass");
    EXPECT_EQ(state(), State::Booting);
    EXPECT_EQ(controller->getState().bootProgress, 0.0);
    EXPECT_EQ(stat("boot_count"), 0);
    EXPECT_EQ(stat("boot_mode"), 1);
    // Start is ignored while the design is still booting.
    controller->start();
    EXPECT_EQ(state(), State::Booting);
}

// A boot that cannot reach the board ends with an ERROR line in state idle,
// never in a booted state.
TEST_F(ControllerTest, BootThatFailsReturnsToIdle) {
    struct Case {
        const char* what;
        const char* serial;
        const char* fault;
        const char* error;
    };
    const Case cases[] = {
        {"bridge never opened", "NOSUCHBOARD", nullptr, "[ERROR] Boot failed: the device is not open"},
        {"every write times out", kSerial, "timeout_every", "[ERROR] Boot failed: the device took 0 of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture capture;
        // Each case opens its own controller, on an unknown serial or on the real one with a fault
        // set.
        open(bridge(c.serial));
        if (c.fault) setFault(c.fault, 1);
        load(test::designImage());
        ASSERT_TRUE(waitFor([&] { return state() == State::Idle; }));
        // The controller is destroyed before the log lines are counted; the next case opens a new
        // one.
        controller.reset();
        const std::vector<std::string> errors = test::linesContaining(capture.lines(), "Boot failed");
        ASSERT_EQ(errors.size(), 1u);
        // rfind at position 0 is a prefix test, because the second message goes on past "took 0
        // of".
        EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
        EXPECT_EQ(stat("boot_count"), 0);
        if (c.fault) setFault(c.fault, 0);
    }
}

TEST_F(ControllerTest, DestructionDuringABootAbandonsIt) {
    open();
    // 16 << 20 is 16 MiB, large enough that the boot is still under way when the controller is
    // destroyed.
    load(opaqueImage(16 << 20));
    ASSERT_TRUE(waitFor([&] { return controller->getState().bootProgress > 0; }));
    controller.reset();
    EXPECT_EQ(stat("boot_count"), 0);
    // Destroying the controller also closes the board connection.
    EXPECT_EQ(stat("open"), 0);
}

// Callers on several threads: each returns after its own task ran, and no
// two tasks ever run at once.
TEST_F(ControllerTest, SyncRequestsFromSeveralThreadsRunOneAtATime) {
    open();
    // Four callers times 200 requests make 800 tasks.
    constexpr int kThreads = 4;
    constexpr int kRequests = 200;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<int> done(kThreads, 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int r = 0; r < kRequests; ++r) {
                controller->runSyncRequest(
                    [&] {
                        // `inside` counts tasks running at the same moment; a nonzero value before
                        // the increment means two overlapped.
                        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                        ++done[t];
                        inside.fetch_sub(1);
                    },
                    "count");
                // done[t] is written only by caller t's tasks, so any count other than r + 1 means
                // runSyncRequest returned before its task ran.
                if (done[t] != r + 1) {
                    ADD_FAILURE() << "caller " << t << " returned before its task ran";
                    return;
                }
            }
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(overlaps.load(), 0);
}

// Requests run in the order they were queued, sync or not, and a sync
// request queued from inside a task runs at once.
TEST_F(ControllerTest, RequestsRunInQueueOrder) {
    open();
    std::vector<int> order;
    // `i` is captured by value so each task appends its own index.
    for (int i = 0; i < 5; ++i) controller->addRequest([&order, i] { order.push_back(i); }, "queued");
    controller->runSyncRequest(
        [&] {
            order.push_back(5);
            // The nested request runs inside the outer task, which is why 6 lands between 5 and 7.
            controller->runSyncRequest([&] { order.push_back(6); }, "nested");
            order.push_back(7);
        },
        "outer");
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(ControllerTest, ExceptionsOfSyncRequestsReachTheCaller) {
    open();
    EXPECT_TRUE(test::throwsContaining<std::runtime_error>(
        [&] { controller->runSyncRequest([] { throw std::runtime_error("boom"); }, "fails"); }, "boom"));
    try {
        controller->runSyncRequest([] { throw Error(Status::NotFound, "unknown signal: x"); }, "fails");
        ADD_FAILURE() << "nothing thrown";
    } catch (const Error& e) {
        EXPECT_EQ(e.status(), Status::NotFound);
        EXPECT_STREQ(e.what(), "unknown signal: x");
    }
    // Exceptions that are not std::exception reach the caller too.
    EXPECT_THROW(controller->runSyncRequest([] { throw 7; }, "fails"), int);

    int ran = 0;
    // After three throwing tasks the queue still serves requests.
    controller->runSyncRequest([&] { ++ran; }, "still serving");
    EXPECT_EQ(ran, 1);
}

TEST_F(ControllerTest, ExceptionOfAQueuedRequestIsLoggedAndTheQueueGoesOn) {
    open();
    LogCapture capture;
    controller->addRequest([] { throw std::runtime_error("boom"); }, "torvexpy: fire and forget");
    controller->addRequest([] { throw 7; }, "odd");
    int ran = 0;
    // The sync request runs after both queued ones, so their error lines are already logged when
    // checked.
    controller->runSyncRequest([&] { ++ran; }, "after");
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(test::linesContaining(capture.lines(), "[ERROR]"),
              (std::vector<std::string>{"[ERROR] Request \"torvexpy: fire and forget\" failed: boom",
                                        "[ERROR] Request \"odd\" failed: unknown error"}));
}

// Run control moves through the states; without a booted design it does nothing.
TEST_F(ControllerTest, RunControlFollowsTheStates) {
    open();
    // Without a booted design neither call changes the state.
    controller->start();
    controller->resume();
    EXPECT_EQ(state(), State::Idle);
    boot();

    struct Step {
        // Pointer to member function, so each step names one run-control call.
        void (HILDeviceController::*call)();
        State state;
        uint32_t glbCtrl;
        double running;
    };
    // GLB_CTRL reads 1 and `running` 1 only in Running; a resume straight after a stop also
    // reaches Running.
    const Step steps[] = {
        {&HILDeviceController::start, State::Running, 1, 1},  {&HILDeviceController::pause, State::Paused, 0, 0},
        {&HILDeviceController::resume, State::Running, 1, 1}, {&HILDeviceController::stop, State::Stopped, 0, 0},
        {&HILDeviceController::resume, State::Running, 1, 1}, {&HILDeviceController::stop, State::Stopped, 0, 0},
    };
    for (const Step& step : steps) {
        (controller.get()->*step.call)();
        EXPECT_EQ(state(), step.state);
        // Register and stat checks wait for queued writes to reach the board.
        flush();
        EXPECT_EQ(reg(test::kGlbCtrl), step.glbCtrl);
        EXPECT_EQ(stat("running"), step.running);
    }
}

// Elapsed time runs from start, holds while paused, reads 0 after a stop and
// stays 0 on a resume without a start.
TEST_F(ControllerTest, ElapsedTimeFollowsRunControl) {
    open();
    boot();
    controller->start();
    // Poll until more than 10 ms have elapsed.
    ASSERT_TRUE(waitFor([&] { return controller->getTimeElapsed() > 0.01; }));
    controller->pause();
    const double held = controller->getState().elapsed;
    // The sync request lets time pass after the pause; the elapsed value must not move.
    controller->runSyncRequest([] {}, "later");
    EXPECT_EQ(controller->getState().elapsed, held);
    controller->resume();
    ASSERT_TRUE(waitFor([&] { return controller->getTimeElapsed() > held; }));
    controller->stop();
    EXPECT_EQ(controller->getTimeElapsed(), 0.0);
    // A resume from Stopped runs the board but does not restart the elapsed clock.
    controller->resume();
    EXPECT_EQ(state(), State::Running);
    EXPECT_EQ(controller->getTimeElapsed(), 0.0);
}

}  // namespace
}  // namespace torvex
