/*
 * Tests writing and reading named signals through one simulated board. It covers scaling values
 * into register words, refusals and their messages, raw writes, name lookup, and synchronous reads
 * run alone, concurrently and unanswered. The SignalWrites fixture boots a design that declares
 * kSignals and turns on the simulator's tap. messages() cuts the tap's bytes into 8-byte register
 * messages. Every accepted word goes out three times, so a test that expects k words waits for 3·k
 * messages. After refused calls, a flush of v must add exactly one message, its read request,
 * which proves nothing else was sent.
 */
#include <cmath>
#include <limits>
#include <thread>

#include "BoardSession.h"
#include "support/WaitFor.h"

namespace torvex::test {
namespace {

// A register address and the word the board should hold there.
struct Word {
    uint32_t address;
    uint32_t value;
};

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Name, type and register address for each signal; the false on out marks the one signal
// tv_write_signal refuses as read-only.
const std::vector<SignalEntry> kSignals = {{"v", "Voltage", 0x0110},    {"r", "Resistance", 0x0120},
                                           {"n", "Integer", 0x0130},    {"d", "DutyCycle", 0x0140},
                                           {"b", "BoolParameter", 0x0150}, {"c", "Capacitance", 0x0160},
                                           {"out", "Voltage", 0x0170, false}};

class SignalWrites : public BoardSession {
protected:
    void SetUp() override {
        BoardSession::SetUp();
        // Booted with kSignals, so the names below resolve to these addresses.
        boot("an opaque design image", kSignals);
        // Turns on tvsim_tap, which messages() drains.
        setFault("tap", 1);
    }

    // The register messages the board received since the last call, once
    // there are at least `count` of them.
    std::vector<std::string> messages(size_t count) {
        std::vector<uint8_t> bytes;
        // waitFor's result is ignored, so on a timeout whatever arrived is returned and the
        // caller's size check fails.
        waitFor([&] {
            uint8_t chunk[256];
            const int n = tvsim_tap(kSerial, chunk, sizeof chunk);
            if (n > 0) bytes.insert(bytes.end(), chunk, chunk + n);
            return bytes.size() >= count * 8;
        });
        std::vector<std::string> result;
        // Trailing bytes short of a whole message are dropped.
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8) result.emplace_back(bytes.begin() + i, bytes.begin() + i + 8);
        return result;
    }
};

TEST_F(SignalWrites, EveryRegisterWordReachesTheBoardThreeTimes) {
    struct Case {
        const char* name;
        double value;
        std::vector<Word> words;
    };
    const Case cases[] = {
        {"v", 0.5, {{0x0110, 0x00008000}}},
        {"r", 100.0, {{0x0120, 6553500}, {0x0121, 655}}},
        {"n", 42.0, {{0x0130, 42}}},
        {"d", 0.25, {{0x0140, 0x4000}}},
        {"d", 1.0, {{0x0140, 0xFFFF}}},
        {"b", 1.0, {{0x0150, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
        // Words the board holds are overwritten, so a resent word shows.
        for (const Word& w : c.words) setReg(w.address, 0xBAD);

        // r spans two registers, so its case expects six messages.
        ASSERT_EQ(tv_write_signal(board, c.name, c.value), TV_OK) << lastError();
        // Messages arrive word by word, three copies each, so the copies of word i sit at 3i, 3i+1
        // and 3i+2.
        const std::vector<std::string> received = messages(3 * c.words.size());
        ASSERT_EQ(received.size(), 3 * c.words.size());
        for (size_t i = 0; i < c.words.size(); ++i) {
            EXPECT_EQ(received[3 * i], received[3 * i + 1]);
            EXPECT_EQ(received[3 * i], received[3 * i + 2]);
            // The board must hold the new value, not the 0xBAD planted above.
            EXPECT_EQ(reg(c.words[i].address), c.words[i].value);
        }
    }
}

TEST_F(SignalWrites, RefusedValuesSendNothingAndSayWhy) {
    struct Case {
        const char* name;
        double value;
        const char* message;
    };
    // Each type has its own range: NaN and infinities are refused wherever shown, whole-number
    // types refuse fractions, and c refuses inf even though its printed upper bound is inf.
    const Case cases[] = {
        {"v", 40000.0, "value out of range: v = 40000, allowed -32768.49999 .. 32768.49999 V"},
        {"v", kNan, "value out of range: v = nan, allowed -32768.49999 .. 32768.49999 V"},
        {"v", -kInf, "value out of range: v = -inf, allowed -32768.49999 .. 32768.49999 V"},
        {"r", 100000.0, "value out of range: r = 100000, allowed 1.525855624e-05 .. 65537 Ohm"},
        {"r", kInf, "value out of range: r = inf, allowed 1.525855624e-05 .. 65537 Ohm"},
        {"n", -1.0, "value out of range: n = -1, allowed whole numbers 0 .. 4294967295"},
        {"n", 2.5, "value out of range: n = 2.5, allowed whole numbers 0 .. 4294967295"},
        {"n", kNan, "value out of range: n = nan, allowed whole numbers 0 .. 4294967295"},
        {"d", 1.5, "value out of range: d = 1.5, allowed 0 .. 1"},
        {"d", -0.1, "value out of range: d = -0.1, allowed 0 .. 1"},
        {"b", 0.5, "value out of range: b = 0.5, allowed whole numbers 0 .. 1"},
        {"b", kNan, "value out of range: b = nan, allowed whole numbers 0 .. 1"},
        {"c", kInf, "value out of range: c = inf, allowed 9.999694829e-09 .. inf F"},
        {"c", 0.0, "value out of range: c = 0, allowed 9.999694829e-09 .. inf F"},
        {"out", 1.0, "signal is read-only: out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
        // Every refusal returns −3, the read-only one included.
        EXPECT_EQ(tv_write_signal(board, c.name, c.value), -3);
        EXPECT_EQ(lastError(), c.message);
    }
    flush("v");
    EXPECT_EQ(messages(1).size(), 1u);  // the flush's read request alone
}

TEST_F(SignalWrites, RawWordsGoToTheSignalAddressUnchanged) {
    // 0xFFFFFFFE lies far outside r's scaled range; a raw write takes the word as given.
    ASSERT_EQ(tv_write_raw_signal(board, "r", 0xFFFFFFFEu), TV_OK);
    ASSERT_EQ(messages(3).size(), 3u);  // only the first register of a pair
    EXPECT_EQ(reg(0x0120), 0xFFFFFFFEu);

    ASSERT_EQ(tv_write_raw_signal(board, "v", 7), TV_OK);
    ASSERT_EQ(messages(3).size(), 3u);
    EXPECT_EQ(reg(0x0110), 7u);

    // The escape hatch also reaches a signal the design declares read-only.
    ASSERT_EQ(tv_write_raw_signal(board, "out", 9), 0);
    ASSERT_EQ(messages(3).size(), 3u);
    EXPECT_EQ(reg(0x0170), 9u);
}

TEST_F(SignalWrites, UnknownNamesAreRefusedBeforeAnythingIsSent) {
    // Lookup is exact: vv and V are not v, and the empty name is reported as unknown too.
    EXPECT_EQ(tv_write_signal(board, "vv", 1.0), TV_E_NOT_FOUND);
    EXPECT_EQ(lastError(), "unknown signal: vv");
    EXPECT_EQ(tv_write_raw_signal(board, "", 1), TV_E_NOT_FOUND);
    EXPECT_EQ(lastError(), "unknown signal: ");
    double value = 0;
    // Reads use the same lookup, so an unknown name fails before any request goes out.
    EXPECT_EQ(tv_read_signal_sync(board, "V", 1.0, &value), TV_E_NOT_FOUND);
    EXPECT_EQ(lastError(), "unknown signal: V");

    flush("v");
    EXPECT_EQ(messages(1).size(), 1u);  // the flush's read request alone
}

TEST_F(BoardSession, SynchronousReadIsAnsweredByTheBoard) {
    bootProgram();
    // 3·65535 in the vout register reads back as exactly 3.0.
    setReg(kVout, 3 * 65535);
    double value = 0;
    ASSERT_EQ(tv_read_signal_sync(board, "vout", 20.0, &value), TV_OK) << lastError();
    EXPECT_DOUBLE_EQ(value, 3.0);
    int completed = -1;
    // completed is 1 once the read's request has been answered and nothing is outstanding.
    EXPECT_EQ(tv_write_completed(board, &completed), TV_OK);
    EXPECT_EQ(completed, 1);

    // Negative timeouts, however small, and NaN are refused.
    for (double timeout : {-1.0, -0.0001, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(tv_read_signal_sync(board, "vout", timeout, &value), TV_E_INVALID_ARGUMENT);
        EXPECT_EQ(lastError(), "timeout must be a number of seconds \xE2\x89\xA5 0");
    }
}

TEST_F(BoardSession, ConcurrentSynchronousReadsKeepTheirOwnValues) {
    bootProgram();
    setReg(kVsource, 2 * 65535);
    setReg(kVout, 5 * 65535);
    // Both threads share `board`; a reply handed to the wrong waiter would give vsource 5.0 or
    // vout 2.0 and count as a mismatch.
    auto reader = [&](const char* name, double expected, int& mismatches) {
        for (int i = 0; i < 40; ++i) {
            double value = 0;
            if (tv_read_signal_sync(board, name, 20.0, &value) != 0 || value != expected) ++mismatches;
        }
    };
    int vsourceMismatches = 0;
    int voutMismatches = 0;
    // std::ref, so each thread increments the counter declared here rather than a copy.
    std::thread a(reader, "vsource", 2.0, std::ref(vsourceMismatches));
    std::thread b(reader, "vout", 5.0, std::ref(voutMismatches));
    a.join();
    b.join();
    EXPECT_EQ(vsourceMismatches, 0);
    EXPECT_EQ(voutMismatches, 0);
}

TEST_F(BoardSession, UnansweredReadFailsAndStaysPendingUntilItExpires) {
    // The host sends the image, the board refuses it and ignores every message.
    boot("TVXSIM1\nnot a design line\n", {{"v", "Voltage", 0x0110}});
    ASSERT_EQ(stat("boot_failures"), 1);

    double value = -7.0;
    // Timing out does not withdraw the request: it stays outstanding after the call returns, as
    // completed shows below.
    EXPECT_EQ(tv_read_signal_sync(board, "v", 0.2, &value), TV_E_FAILED);
    EXPECT_EQ(lastError(), "the device did not answer a read of v");
    EXPECT_EQ(value, -7.0);

    int completed = -1;
    auto completedNow = [&] {
        EXPECT_EQ(tv_write_completed(board, &completed), TV_OK);
        return completed;
    };
    EXPECT_TRUE(waitFor([&] { return completedNow() == 0; }));  // the request is out
    EXPECT_TRUE(waitFor([&] { return completedNow() == 1; }));  // and expires after 2 s
}

}  // namespace
}  // namespace torvex::test
