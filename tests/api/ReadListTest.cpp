#include <cmath>
#include <numbers>

#include "BoardSession.h"
#include "support/WaitFor.h"

namespace torvex::test {
namespace {

// Fifteen integer signals s0 ... s14 at 0x0200 ... 0x020E on a design without
// behaviour: the board streams whatever their registers hold.
class ReadLists : public BoardSession {
protected:
    void SetUp() override {
        BoardSession::SetUp();
        std::vector<SignalEntry> signals = controlSignals();
        for (uint32_t i = 0; i < 15; ++i) signals.push_back({name(i), "Integer", address(i)});
        boot("an opaque design image", signals);
        // Frame words have their lowest bit cleared: even values come back unchanged.
        for (uint32_t i = 0; i < 15; ++i) setReg(address(i), 1000 * (i + 1));
    }

    static std::string name(uint32_t i) { return "s" + std::to_string(i); }
    static uint32_t address(uint32_t i) { return 0x0200 + i; }
    static double valueOf(uint32_t i) { return 1000.0 * (i + 1); }

    // Waits for a sample carrying exactly `expected`.
    bool waitForValues(const std::vector<double>& expected) {
        return waitFor([&] {
            const Sample s = sample();
            return s.count > 0 && s.values == expected;
        });
    }

    // A sample rate the board keeps up with easily: one frame every 2^8 steps.
    static constexpr unsigned kSampling = 8;
};

TEST_F(ReadLists, ListLengthsAndNamesAreChecked) {
    std::vector<std::string> fourteen;
    for (uint32_t i = 0; i < 14; ++i) fourteen.push_back(name(13 - i));
    std::vector<std::string> fifteen = fourteen;
    fifteen.push_back(name(14));

    ASSERT_EQ(setReadList(fourteen, 15), 0) << lastError();
    std::string expectedText;
    for (const std::string& n : fourteen) expectedText += n + "\n";
    EXPECT_EQ(readList(), expectedText);
    const Sample fresh = sample();
    EXPECT_EQ(fresh.length, 14);
    EXPECT_EQ(fresh.values, std::vector<double>(14, 0.0));
    EXPECT_EQ(fresh.time, 0.0);
    EXPECT_EQ(fresh.count, 0u);
    // The board holds the fourteen addresses and its time register last.
    flush("s0");
    EXPECT_EQ(reg(kReadBackAddress0), address(13));
    EXPECT_EQ(reg(kReadBackAddress0 + 13), address(0));
    EXPECT_EQ(reg(kReadBackAddress0 + 14), kTimeLo);

    struct Case {
        std::vector<std::string> names;
        unsigned sampling;
        int code;
        std::string message;
    };
    const Case refused[] = {
        {fifteen, 0, -3, "read list holds at most 14 signals"},
        {{"s0"}, 16, TV_E_INVALID_ARGUMENT, "sampling index must be 0..15"},
        {{"s0", "bogus", "nope"}, 0, TV_E_NOT_FOUND, "unknown signal: bogus"},
        {{"S0"}, 0, TV_E_NOT_FOUND, "unknown signal: S0"},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(setReadList(c.names, c.sampling), c.code);
        EXPECT_EQ(lastError(), c.message);
        EXPECT_EQ(readList(), expectedText);  // nothing changed
    }
    EXPECT_EQ(tv_set_read_list(board, "s0", -1, 0), TV_E_INVALID_ARGUMENT);

    ASSERT_EQ(tv_set_read_list(board, nullptr, 0, 0), TV_OK);
    EXPECT_EQ(tv_get_read_list(board, nullptr, 0), 1);
    EXPECT_EQ(sample().length, 0);
    double value = 0;
    EXPECT_EQ(tv_read_signal(board, "s0", &value), TV_E_NOT_FOUND);
    EXPECT_EQ(lastError(), "signal is not in the read list: s0");
}

TEST_F(ReadLists, FourteenSignalsStreamInListOrder) {
    std::vector<std::string> names;
    std::vector<double> expected;
    for (uint32_t i = 0; i < 14; ++i) {
        names.push_back(name(13 - i));
        expected.push_back(valueOf(13 - i));
    }
    ASSERT_EQ(setReadList(names, kSampling), 0) << lastError();
    double value = -1;
    EXPECT_EQ(tv_read_signal(board, "s5", &value), TV_OK);  // listed, nothing received yet
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(stat("streaming"), 0);  // a list set while stopped waits for the start

    ASSERT_EQ(tv_start(board), TV_OK);
    ASSERT_TRUE(waitForValues(expected));
    EXPECT_EQ(tv_read_signal(board, "s5", &value), TV_OK);
    EXPECT_EQ(value, valueOf(5));

    double three[3] = {-1, -1, -1};
    EXPECT_EQ(tv_read_sample(board, three, 2, nullptr, nullptr), 14);  // copies only what fits
    EXPECT_EQ(three[1], valueOf(12));
    EXPECT_EQ(three[2], -1);
    EXPECT_EQ(tv_read_sample(board, three, 0, nullptr, nullptr), 14);
}

TEST_F(ReadLists, ASignalListedTwiceHasTwoPositions) {
    ASSERT_EQ(setReadList({"s1", "s2", "s1"}, kSampling), 0);
    EXPECT_EQ(readList(), "s1\ns2\ns1\n");
    ASSERT_EQ(tv_start(board), TV_OK);
    ASSERT_TRUE(waitForValues({valueOf(1), valueOf(2), valueOf(1)}));

    setReg(address(1), 4242);  // both positions follow the register
    ASSERT_TRUE(waitForValues({4242, valueOf(2), 4242}));
    double value = 0;
    EXPECT_EQ(tv_read_signal(board, "s1", &value), TV_OK);
    EXPECT_EQ(value, 4242);
}

TEST_F(ReadLists, ChangingTheListWhileRunningRestartsTheStream) {
    ASSERT_EQ(setReadList({"s0"}, kSampling), 0);
    ASSERT_EQ(tv_start(board), TV_OK);
    ASSERT_TRUE(waitForValues({valueOf(0)}));

    ASSERT_EQ(setReadList({"s7", "s3"}, kSampling), 0);
    const Sample fresh = sample();
    EXPECT_EQ(fresh.length, 2);
    ASSERT_TRUE(waitForValues({valueOf(7), valueOf(3)}));  // no start needed

    ASSERT_EQ(tv_set_read_list(board, nullptr, 0, 0), TV_OK);
    EXPECT_TRUE(waitFor([&] { return stat("streaming") == 0; }));  // nothing left to stream
}

TEST_F(ReadLists, StopThenStartStreamsAgain) {
    ASSERT_EQ(setReadList({"s4", "s9"}, kSampling), 0);
    ASSERT_EQ(tv_start(board), TV_OK);
    ASSERT_TRUE(waitForValues({valueOf(4), valueOf(9)}));

    ASSERT_EQ(tv_stop(board), TV_OK);
    EXPECT_TRUE(waitFor([&] { return stat("streaming") == 0; }));
    const uint64_t stoppedAt = sample().count;
    setReg(address(9), 77000);
    ASSERT_EQ(tv_start(board), TV_OK);
    EXPECT_TRUE(waitForSamples(stoppedAt, 5));
    EXPECT_TRUE(waitForValues({valueOf(4), 77000}));
}

TEST_F(ReadLists, ReloadedDesignStreamsItsOwnAddresses) {
    ASSERT_EQ(setReadList({"s0", "s1"}, kSampling), 0);
    // The same names at other addresses: the list survives, the addresses follow.
    boot("another opaque design image",
         controlSignals() + std::vector<SignalEntry>{{"s0", "Integer", 0x0300}, {"s1", "Integer", 0x0301}});
    setReg(0x0300, 30000);
    setReg(0x0301, 30002);
    ASSERT_EQ(tv_start(board), TV_OK);
    ASSERT_TRUE(waitForValues({30000, 30002}));
}

// With the board's clock moved by hand, every sample is the board's state at
// the time it carries.
TEST_F(BoardSession, SampleTimesFollowTheBoardClock) {
    bootProgram();
    ASSERT_EQ(tvsim_set_manual_clock(kSerial, 1), TVSIM_OK);
    ASSERT_EQ(setReadList({"vsource", "vout"}, 0), 0);  // a frame every step
    ASSERT_EQ(tv_start(board), TV_OK);

    for (double advance : {0.0123, 0.25, 0.004}) {
        SCOPED_TRACE(advance);
        ASSERT_EQ(tvsim_advance_clock(kSerial, advance), TVSIM_OK);
        const double boardTime = reg(kTimeLo) * 1e-8;
        ASSERT_TRUE(waitFor([&] { return std::abs(sample().time - boardTime) < 1e-9; }))
            << sample().time << " vs " << boardTime;
        // The program's source: 10 V at 50 Hz.
        const double expected = 10.0 * std::sin(2 * std::numbers::pi * boardTime / 0.02);
        EXPECT_NEAR(sample().values[0], expected, 1e-3);
    }
}

}  // namespace
}  // namespace torvex::test
