/*
 * Tests the register writer against a fake device and a hand-set clock. drain runs the stream
 * controller's write task until nothing is left and returns the bytes that reached the fake wire.
 * The fixture is itself the error listener, so expiry reports land in errors.
 */
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "protocol/RegisterWriter.h"
#include "support/FakeDevice.h"
#include "support/LogCapture.h"

namespace torvex {
namespace {

using Bytes = std::vector<uint8_t>;

// Lets tests set the time the writer sees, so expiry scans depend only on the values assigned to
// now.
class ManualTimeBase : public TimeBaseProvider {
public:
    double now = 0.0;
    double getTimeElapsed() const override { return now; }
};

class RegisterWriterTest : public ::testing::Test, protected DeviceComErrorListener {
protected:
    // Everything queued so far, as it would reach the wire.
    Bytes drain() {
        // writeTask returns how much it wrote; looping until 0 flushes everything queued.
        while (stream.writeTask() > 0) {
        }
        Bytes out = device.wire;
        device.wire.clear();
        return out;
    }

    // Records how many reads were still pending when the error arrived;
    // ListenerIsCalledWithoutTheLockHeld relies on this.
    void comError(ComError error) override {
        errors.push_back(error);
        // Called without the writer's lock held: asking it back must not hang.
        pendingWhenReported = writer.pendingReadCount();
    }

    test::FakeDevice device;
    StreamController stream{device, 4096};
    ManualTimeBase clock;
    RegisterWriter writer{stream, this, &clock};
    std::vector<ComError> errors;
    size_t pendingWhenReported = 0;
};

TEST_F(RegisterWriterTest, WriteQueuesThreeCopiesAndReadOne) {
    test::LogCapture capture(0);
    writer.writeRegister({0xABCD, 0x12345678});
    const Bytes message = {0x00, 0x12, 0xCD, 0xAB, 0xB3, 0x78, 0x56, 0x34};
    Bytes three;
    for (int i = 0; i < 3; ++i) three.insert(three.end(), message.begin(), message.end());
    EXPECT_EQ(drain(), three);

    writer.triggerRegisterRead({0xABCD, 0x12345678});
    EXPECT_EQ(drain(), (Bytes{0x00, 0x12, 0xCD, 0xAB, 0x91, 0x78, 0x56, 0x34}));
    EXPECT_TRUE(writer.readRequestsPending());

    auto lines = capture.lines();
    // The log prints in decimal: 43981 is 0xABCD and 305419896 is 0x12345678. A write logs one
    // line even though it sends three copies.
    EXPECT_EQ(test::linesContaining(lines, "HL Writing"),
              (std::vector<std::string>{"[DEBUG] HL Writing: 43981 with value: 305419896"}));
    EXPECT_EQ(test::linesContaining(lines, "HL Reading"),
              (std::vector<std::string>{"[DEBUG] HL Reading: 43981 with value: 305419896"}));
    EXPECT_EQ(test::linesContaining(lines, "Stream: 00 12 CD AB B3 78 56 34").size(), 1u);
}

// A read-back clears the request of its address whatever value it carries;
// answers for other addresses leave it pending.
TEST_F(RegisterWriterTest, ReadBackClearsItsRequest) {
    writer.triggerRegisterRead({0x0012, 0});
    writer.triggerRegisterRead({0x10034, 0});  // travels as 0x0034
    writer.registerRead({0x0013, 0});
    EXPECT_EQ(writer.pendingReadCount(), 2u);
    // 777 differs from the requested 0, yet the request for 0x0012 is cleared.
    writer.registerRead({0x0012, 777});
    writer.registerRead({0x0034, 0});
    EXPECT_FALSE(writer.readRequestsPending());
}

// Scans run at most once a second and drop requests older than 2 s, each
// reported once as error 2; a repeated request restarts its 2 s.
TEST_F(RegisterWriterTest, UnansweredRequestsExpire) {
    struct Request {
        double at;
        uint32_t address;
    };
    struct Answer {
        double at;
        uint32_t address;
    };
    struct Scan {
        double at;
        size_t reportedSoFar;
    };
    using Event = std::variant<Request, Answer, Scan>;
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"expires once, just after 2 s",
         {Request{0.0, 1}, Scan{1.0, 0}, Scan{2.0, 0}, Scan{2.5, 0}, Scan{3.01, 1}, Scan{5.0, 1}}},
        {"a scan within a second of the last does nothing",
         {Request{0.0, 1}, Scan{1.9, 0}, Scan{2.8, 0}, Scan{3.0, 1}}},
        {"repeated request restarts its time-out",
         {Request{0.0, 1}, Request{1.5, 1}, Scan{2.6, 0}, Scan{3.7, 1}}},
        {"answered requests never expire", {Request{0.0, 1}, Request{0.0, 2}, Answer{0.5, 1}, Scan{9.0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new writer per case, so one case's requests and last scan time do not carry into the
        // next; the clock is set again by each event.
        RegisterWriter fresh{stream, this, &clock};
        errors.clear();
        for (const Event& event : c.events) {
            if (auto* r = std::get_if<Request>(&event)) {
                clock.now = r->at;
                fresh.triggerRegisterRead({r->address, 0});
            } else if (auto* a = std::get_if<Answer>(&event)) {
                clock.now = a->at;
                fresh.registerRead({a->address, 5});
            } else {
                const Scan& s = std::get<Scan>(event);
                clock.now = s.at;
                // Case by case: a scan within a second of the last one is skipped, as at 2.5 after
                // 2.0 and at 2.8 after 1.9. A request exactly 2 s old at 2.0 is kept, and one
                // re-sent at 1.5 is only 1.1 s old at 2.6.
                fresh.expireReadRequests();
                EXPECT_EQ(errors.size(), s.reportedSoFar) << "scan at " << s.at;
            }
        }
        for (ComError e : errors) EXPECT_EQ(e, ComError::READ_NOT_ANSWERED);
    }
}

TEST_F(RegisterWriterTest, ListenerIsCalledWithoutTheLockHeld) {
    writer.triggerRegisterRead({1, 0});
    writer.triggerRegisterRead({2, 0});
    clock.now = 2.5;
    // This is the writer's first scan, and both requests are 2.5 s old, so both expire and are
    // reported.
    writer.expireReadRequests();
    ASSERT_EQ(errors.size(), 2u);
    // 0 means the pending requests had already been removed when the listener was called, and the
    // call to pendingReadCount from inside the listener returned.
    EXPECT_EQ(pendingWhenReported, 0u);
}

}  // namespace
}  // namespace torvex
