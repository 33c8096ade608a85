/*
 * Checks the link faults that tvsim_set_fault switches on a booted board. Each test streams the
 * time register for a fixed number of steps, once clean and again with a fault knob set. It then
 * compares the two streams by words or bytes and checks the matching fault counter by its change
 * over the run. Rates are checked against their expected share within a tolerance, while write and
 * read faults are checked by exact call counts. The tap and the knob ranges are tested on their
 * own.
 */
#include <bit>
#include <cmath>
#include <limits>

#include "sim/SimHost.h"

using namespace simtest;

namespace {

// One 10 us step is 1000 time ticks of 10 ns.
constexpr double kStep = 10e-6;
constexpr int kSteps = 4000;  // 4000 frames of 16 bytes

class FaultTest : public BootedBoardTest {
protected:
    int fault(const char* name, double value) { return tvsim_set_fault(board().serial(), name, value); }

    // The same stream every time: time reset, TIME_LO streamed every step.
    Bytes stream(int steps = kSteps) {
        // Writing 3 halts the board and resets its time and stream, and the drain throws away
        // anything left from before, so every call starts from the same state.
        board().writeRegister(GLB_CTRL, 3);
        board().drain();
        board().writeRegister(READ_BACK_ADDRESS_0, TIME_LO);
        board().writeRegister(READ_BACK_CFG, streamConfig(0, 1, 1));
        board().writeRegister(GLB_CTRL, 1);
        board().advance(steps * kStep);
        return board().drain();
    }
};

// Packs the bytes four at a time, least significant byte first. Dividing the size by 4 drops a
// trailing partial word.
std::vector<uint32_t> words(const Bytes& bytes) {
    std::vector<uint32_t> w(bytes.size() / 4);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
               uint32_t(bytes[4 * i + 3]) << 24;
    return w;
}

TEST_F(FaultTest, CorruptRateFlipsOneBitInThatShareOfBytes) {
    const Bytes clean = stream();
    ASSERT_EQ(clean.size(), 16u * kSteps);
    // Rate 0 must change nothing and rate 1 every byte. At 0.25, about 16000 of the 64000 bytes
    // should differ, within 2 percent of the total, which is 1280 bytes.
    for (double rate : {0.0, 0.25, 1.0}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(fault("corrupt_rate", rate), TVSIM_OK);
        const double countedBefore = board().stat("corrupted_bytes");
        const Bytes damaged = stream();
        ASSERT_EQ(damaged.size(), clean.size());
        size_t changed = 0;
        for (size_t i = 0; i < clean.size(); ++i) {
            // XOR leaves exactly the flipped bits, so a count above 1 means more than one bit
            // flipped in that byte.
            int bits = std::popcount(unsigned(clean[i] ^ damaged[i]));
            ASSERT_LE(bits, 1) << "byte " << i;
            changed += size_t(bits);
        }
        EXPECT_NEAR(double(changed) / double(clean.size()), rate, 0.02);
        // corrupted_bytes must count every changed byte exactly.
        EXPECT_EQ(board().stat("corrupted_bytes") - countedBefore, double(changed));
    }
}

TEST_F(FaultTest, DropRateLosesWholeWordsAndKeepsTheRestInOrder) {
    const auto clean = words(stream());
    for (double rate : {0.1, 1.0}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(fault("drop_rate", rate), TVSIM_OK);
        const double countedBefore = board().stat("dropped_words");
        const Bytes damagedBytes = stream();
        ASSERT_EQ(damagedBytes.size() % 4, 0u) << "a drop broke the 4-byte alignment";
        const auto kept = words(damagedBytes);
        // The kept words must form a subsequence of the clean ones: each kept word is searched
        // forward from just after the previous match.
        size_t at = 0;
        for (uint32_t w : kept) {
            while (at < clean.size() && clean[at] != w) ++at;
            ASSERT_LT(at, clean.size()) << "a word that was never sent, or out of order";
            ++at;
        }
        // The share kept is expected near (1 - rate)^4: about 0.656 at rate 0.1, and 0 at rate 1.
        EXPECT_NEAR(double(kept.size()) / double(clean.size()), std::pow(1 - rate, 4), 0.02);
        EXPECT_EQ(board().stat("dropped_words") - countedBefore, double(clean.size() - kept.size()));
    }
}

TEST_F(FaultTest, GarbageRateInsertsRandomWordsBetweenTheWordsSent) {
    const auto clean = words(stream());
    ASSERT_EQ(fault("garbage_rate", 1), TVSIM_OK);
    auto noisy = words(stream());
    ASSERT_EQ(noisy.size(), 5 * clean.size()) << "four garbage words before every word";
    // Every fifth word is the real one, at positions 4, 9, 14 and so on.
    for (size_t i = 0; i < clean.size(); ++i) ASSERT_EQ(noisy[5 * i + 4], clean[i]);

    ASSERT_EQ(fault("garbage_rate", 0.05), TVSIM_OK);
    const double countedBefore = board().stat("garbage_words");
    noisy = words(stream());
    // At 0.05 the expected size is about 1 + 4 × 0.05 = 1.2 times the clean stream.
    EXPECT_NEAR(double(noisy.size()) / double(clean.size()), 1.2, 0.03);
    EXPECT_EQ(board().stat("garbage_words") - countedBefore, double(noisy.size() - clean.size()));
}

TEST_F(FaultTest, SeedMakesTheRandomFaultsRepeatable) {
    ASSERT_EQ(fault("corrupt_rate", 0.5), TVSIM_OK);
    // Setting the seed restarts the random faults. Seed 7 twice gives identical damaged streams,
    // and seed 8 gives a different one.
    ASSERT_EQ(fault("seed", 7), TVSIM_OK);
    const Bytes first = stream(200);
    ASSERT_EQ(fault("seed", 7), TVSIM_OK);
    EXPECT_EQ(stream(200), first);
    ASSERT_EQ(fault("seed", 8), TVSIM_OK);
    EXPECT_NE(stream(200), first);
}

TEST_F(FaultTest, ShortWriteEveryNthAcceptsHalfAndReportsSuccess) {
    // Every second write accepts only half of its 24 bytes and still returns FT_OK, so the written
    // counts alternate 24, 12, 24, 12, 24.
    ASSERT_EQ(fault("short_write_every", 2), TVSIM_OK);
    Bytes wire(24);
    for (int i = 0; i < 3; ++i) {
        auto m = writeMessage(0x0100, 0xABCD);
        std::copy(m.begin(), m.end(), wire.begin() + 8 * i);
    }
    const uint32_t expected[] = {24, 12, 24, 12, 24};
    for (uint32_t e : expected) {
        uint32_t written = 99;
        EXPECT_EQ(board().write(wire, &written), FT_OK);
        EXPECT_EQ(written, e);
        FT_AbortPipe(board().handle(), FT_PIPE_OUT);  // as the host does after a short write
    }
    // A full write carries three messages. A half write of 12 bytes carries one whole message plus
    // four bytes that the abort throws away, giving 3 × 3 + 2 × 1 = 11.
    EXPECT_EQ(board().stat("messages"), 3 * 3 + 2 * 1);
    EXPECT_EQ(board().stat("short_writes"), 2);

    ASSERT_EQ(fault("short_write_every", 0), TVSIM_OK);
    uint32_t written = 0;
    EXPECT_EQ(board().write(wire, &written), FT_OK);
    EXPECT_EQ(written, 24u);
}

TEST_F(FaultTest, TimeoutEveryNthWriteAndReadResult) {
    // Every third write times out: the third and sixth writes report FT_TIMEOUT with 0 written,
    // and their message is not taken.
    ASSERT_EQ(fault("timeout_every", 3), TVSIM_OK);
    auto m = writeMessage(0x0100, 1);
    const FT_STATUS writes[] = {FT_OK, FT_OK, FT_TIMEOUT, FT_OK, FT_OK, FT_TIMEOUT};
    for (FT_STATUS expected : writes) {
        uint32_t written = 99;
        double before = board().stat("messages");
        EXPECT_EQ(board().write(m, &written), expected);
        EXPECT_EQ(written, expected == FT_OK ? 8u : 0u);
        EXPECT_EQ(board().stat("messages"), before + (expected == FT_OK ? 1 : 0)) << "a timed-out write was taken";
    }

    // Read results are counted on their own; the board's bytes come with the time-out.
    ASSERT_EQ(fault("timeout_every", 2), TVSIM_OK);
    FT_HANDLE h = board().handle();
    FT_OVERLAPPED ov;
    uint8_t buffer[16];
    uint32_t count = 0;
    ASSERT_EQ(FT_AbortPipe(h, FT_PIPE_IN), FT_OK);
    ASSERT_EQ(FT_InitializeOverlapped(h, &ov), FT_OK);
    const uint8_t sent[4] = {1, 2, 3, 4};
    auto queue = [&] { ASSERT_EQ(FT_ReadPipeEx(h, FT_PIPE_IN, buffer, 16, &count, &ov), FT_IO_PENDING); };
    auto poll = [&](FT_STATUS expected, uint32_t bytes) {
        count = 99;
        EXPECT_EQ(FT_GetOverlappedResult(h, &ov, &count, 0), expected);
        if (expected != FT_IO_PENDING) {
            EXPECT_EQ(count, bytes);
        }
    };
    ASSERT_EQ(tvsim_inject(board().serial(), sent, 4), TVSIM_OK);
    queue();
    poll(FT_OK, 4);
    ASSERT_EQ(tvsim_inject(board().serial(), sent, 4), TVSIM_OK);
    queue();
    // The second result call times out but still delivers the 4 injected bytes.
    poll(FT_TIMEOUT, 4);
    queue();
    // With nothing injected, this call reports pending, and the next one, the fourth result call,
    // times out with 0 bytes.
    poll(FT_IO_PENDING, 0);
    poll(FT_TIMEOUT, 0);
    // Writes and reads keep separate counters, and two of each timed out.
    EXPECT_EQ(board().stat("timed_out_writes"), 2);
    EXPECT_EQ(board().stat("timed_out_reads"), 2);
}

TEST_F(FaultTest, TapRecordsOutBytesOutsideBootMode) {
    ASSERT_EQ(fault("tap", 1), TVSIM_OK);
    // Bytes sent during the boot are not recorded. Only the message and the two junk bytes written
    // afterwards are, ten bytes in all.
    board().boot(Bytes{1, 2, 3});
    auto m = writeMessage(0x0100, 5);
    ASSERT_EQ(board().write(m), FT_OK);
    const uint8_t junk[] = {0xEE, 0xFF};
    ASSERT_EQ(board().write(junk), FT_OK);

    uint8_t out[16] = {};
    // tvsim_tap copies and returns at most the requested count, and those bytes are not returned
    // again. A 6-byte read therefore gives 6, a larger read the remaining 4, and a third read 0.
    ASSERT_EQ(tvsim_tap(board().serial(), out, 6), 6);
    ASSERT_EQ(tvsim_tap(board().serial(), out + 6, sizeof out - 6), 4);
    Bytes expected(m.begin(), m.end());
    expected.insert(expected.end(), {0xEE, 0xFF});
    EXPECT_EQ(Bytes(out, out + 10), expected);
    EXPECT_EQ(tvsim_tap(board().serial(), out, sizeof out), 0);

    ASSERT_EQ(board().write(m), FT_OK);
    ASSERT_EQ(fault("tap", 0), TVSIM_OK);  // stops and discards
    ASSERT_EQ(board().write(m), FT_OK);
    // The message written before the tap was switched off was discarded, and the one written after
    // it was not recorded.
    EXPECT_EQ(tvsim_tap(board().serial(), out, sizeof out), 0);
}

TEST_F(FaultTest, KnobValuesOutsideTheirRangeAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rates must lie in 0 to 1, and the every counts must be whole and not negative. 1e300 is
    // refused as a seed, and tap takes only 0 or 1.
    const std::pair<const char*, double> bad[] = {
        {"corrupt_rate", 1.5}, {"drop_rate", -0.1}, {"garbage_rate", nan}, {"short_write_every", 2.5},
        {"timeout_every", -1}, {"seed", 1e300},     {"tap", 2},           {"tap", 0.5},
    };
    for (const auto& [name, value] : bad) EXPECT_EQ(fault(name, value), TVSIM_E_ARGUMENT) << name << " " << value;
    // Knob names are matched exactly, so case matters.
    EXPECT_EQ(fault("latency", 1), TVSIM_E_UNKNOWN_NAME);
    EXPECT_EQ(fault("Corrupt_rate", 0.1), TVSIM_E_UNKNOWN_NAME);
    EXPECT_EQ(fault(nullptr, 0), TVSIM_E_ARGUMENT);
}

}  // namespace
