// Captures of the demo design on a virtual board whose clock is moved by
// hand: every frame the board sends arrives once, in order, with its count.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>

#include "api/BoardSession.h"
#include "cloud/ForkedChild.h"
#include "formats/StudioLogParser.h"
#include "support/WaitFor.h"
#include "torvexpy_capture.h"

namespace torvex::test {
namespace {

constexpr double kStep = 10e-6;   // the virtual board's step: one frame per step at sampling index 0
constexpr double kPeriod = 0.02;  // the demo's 50 Hz source

// Frames gathered over many reads: a time and a count per frame, plus width values per frame.
struct Frames {
    std::vector<double> times;
    std::vector<uint64_t> counts;
    std::vector<double> values;  // row-major
    size_t width = 0;
    // Row-major: with width 2, frame 3 signal 1 is values[7].
    double value(size_t frame, size_t signal) const { return values[frame * width + signal]; }
};

// Fields in order: ring size in frames, frame limit, optional trigger, and no file path.
tvx_capture_options ringOptions(int ringFrames, uint64_t frames = 0, const tvx_trigger* trigger = nullptr) {
    return tvx_capture_options{ringFrames, frames, trigger, nullptr};
}

// Boots the program, puts the board on a manual clock and starts it, so frames are produced only
// when advance() moves the clock; `capture` holds the one open capture.
class Capture : public BoardSession {
public:
    using BoardSession::board;
    using BoardSession::bootProgram;
    using BoardSession::setReadList;

protected:
    void SetUp() override {
        BoardSession::SetUp();
        bootProgram();
        ASSERT_EQ(tvsim_set_manual_clock(kSerial, 1), TVSIM_OK);
        ASSERT_EQ(tv_start(board), 0) << lastError();
        // Flushed so the start has reached the board before any test moves the clock.
        flush("vout");
    }
    void TearDown() override {
        // Tests that close the capture themselves set it to null so it is not closed twice.
        if (capture) {
            EXPECT_EQ(tvx_capture_close(capture), 0);
        }
        BoardSession::TearDown();
    }

public:
    void open(const std::vector<std::string>& names, const tvx_capture_options& options) {
        const std::string packed = packNames(names);
        // Sampling index 0: one frame per board step, per kStep.
        capture = tvx_capture_open(board, packed.data(), static_cast<int>(names.size()), 0, &options);
        ASSERT_NE(capture, nullptr) << lastError();
        // width sizes the value buffers in readUntil and the row stride of Frames.
        width = names.size();
        flush("vout");  // the board streams the list before its clock moves
    }

    void advance(double seconds) { ASSERT_EQ(tvsim_advance_clock(kSerial, seconds), TVSIM_OK); }

    // Reads until `done` holds for what was read, or the capture ends.
    Frames readUntil(const std::function<bool(const Frames&)>& done) {
        Frames all;
        all.width = width;
        // Up to 4096 frames per read; a longer capture takes several reads.
        std::vector<double> times(4096), values(4096 * width);
        std::vector<uint64_t> counts(4096);
        waitFor([&] {
            int state = -1;
            // Waits up to 0.05 s per call; n is the number of frames read, negative once the
            // capture fails.
            const int n = tvx_capture_read(capture, times.data(), counts.data(), values.data(), 4096, 0.05, &state,
                                           nullptr, nullptr);
            if (n > 0) {
                all.times.insert(all.times.end(), times.begin(), times.begin() + n);
                all.counts.insert(all.counts.end(), counts.begin(), counts.begin() + n);
                all.values.insert(all.values.end(), values.begin(), values.begin() + n * width);
            }
            // Stops once done holds, on a failed read, or when a read returns nothing and the
            // capture is no longer capturing, so a finished capture is read to its end but not
            // waited on further.
            return done(all) || n < 0 || (n == 0 && state != TVX_STATE_CAPTURING);
        });
        return all;
    }
    Frames readFrames(size_t count) {
        return readUntil([count](const Frames& f) { return f.times.size() >= count; });
    }

    tvx_stats stats() const {
        tvx_stats s{};
        EXPECT_EQ(tvx_capture_stats(capture, &s), 0);
        return s;
    }

    void* capture = nullptr;
    size_t width = 0;
};

void expectConsecutive(const Frames& frames) {
    for (size_t i = 1; i < frames.counts.size(); ++i) {
        // ASSERT only returns from this helper, so callers carry on after a failed check.
        ASSERT_EQ(frames.counts[i], frames.counts[i - 1] + 1) << "frame " << i;
    }
}

// Rising zero crossings, interpolated between frames; the mean period.
double meanPeriod(const Frames& f) {
    std::vector<double> crossings;
    for (size_t i = 1; i < f.times.size(); ++i) {
        const double a = f.value(i - 1, 0), b = f.value(i, 0);
        // Linear interpolation: with a = −1 and b = 3 the crossing lies a quarter of the way from
        // frame i−1 to frame i.
        if (a < 0 && b >= 0) crossings.push_back(f.times[i - 1] + (f.times[i] - f.times[i - 1]) * (-a / (b - a)));
    }
    // Fewer than two crossings give 0, which fails any period check.
    if (crossings.size() < 2) return 0;
    // n crossings span n−1 periods.
    return (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
}

TEST_F(Capture, SineAtFullRateKeepsEveryFrame) {
    constexpr size_t kFrames = 30000;  // 0.3 s: 15 periods
    // Ring and frame limit are both 30000, so every frame fits without being read during the run.
    const tvx_capture_options options = ringOptions(kFrames, kFrames);
    open({"vsource", "vout"}, options);
    // 0.35 s at one frame per 10 µs step is 35000 frames, more than the limit, so the capture ends
    // by reaching it.
    advance(0.35);
    const Frames frames = readFrames(kFrames);

    ASSERT_EQ(frames.times.size(), kFrames);
    expectConsecutive(frames);
    // Each step must be 10 µs to within 1 ns; below, the mean period over 15 periods must match
    // 0.02 s within 0.1 %, i.e. 20 µs.
    for (size_t i = 1; i < kFrames; ++i) ASSERT_NEAR(frames.times[i] - frames.times[i - 1], kStep, 1e-9) << i;
    EXPECT_NEAR(meanPeriod(frames), kPeriod, kPeriod * 1e-3);
    const tvx_stats s = stats();
    EXPECT_EQ(s.frames, kFrames);
    // The counters are unsigned, so their sum is 0 only if each is.
    EXPECT_EQ(s.overflowed + s.missed + s.gaps, 0u);
    EXPECT_EQ(s.state, TVX_STATE_COMPLETE);
    // Drained and complete: nothing more, no error.
    double t, v[2];
    int state = -1;
    EXPECT_EQ(tvx_capture_read(capture, &t, nullptr, v, 1, 0.0, &state, nullptr, nullptr), 0);
    EXPECT_EQ(state, TVX_STATE_COMPLETE);
}

// Words dropped on the link destroy frames: each one lost shows as a gap in
// the board's count, and gaps plus frames read make up what the board sent.
TEST_F(Capture, LostFramesAreGapsInTheCount) {
    // 2^16 = 65536 frames, more than the 1 + 20000 + 1000 frames the steps below produce, so
    // nothing is lost to overflow.
    const tvx_capture_options options = ringOptions(1 << 16);
    open({"vsource"}, options);
    const double sentBefore = stat("frames_sent");
    // A single step sends one frame, which gives the counts a start before any fault.
    advance(kStep);
    const Frames first = readFrames(1);  // the first frame arrives whole
    ASSERT_EQ(first.times.size(), 1u);

    setFault("drop_rate", 2e-4);
    advance(0.2);
    // The last 0.01 s runs without drops, so a gap near the end is followed by whole frames that
    // reveal it.
    setFault("drop_rate", 0);
    advance(0.01);
    // Only frames sent after sentBefore count.
    const double sent = stat("frames_sent") - sentBefore;
    uint64_t read = 1;
    uint64_t missedByReads = 0;
    Frames frames = first;
    std::vector<double> times(4096), values(4096);
    std::vector<uint64_t> counts(4096);
    ASSERT_TRUE(waitFor([&] {
        uint64_t overflowed = 0, missed = 0;
        // overflowed and missed report losses found by this read; missed is summed across reads.
        const int n = tvx_capture_read(capture, times.data(), counts.data(), values.data(), 4096, 0.05, nullptr,
                                       &overflowed, &missed);
        if (n > 0) {
            read += static_cast<uint64_t>(n);
            frames.counts.insert(frames.counts.end(), counts.begin(), counts.begin() + n);
        }
        missedByReads += missed;
        EXPECT_EQ(overflowed, 0u);
        // Done once every sent frame is accounted for as read or missed.
        return static_cast<double>(read + missedByReads) >= sent;
    }));

    std::vector<double> gapTimes(1000);
    std::vector<uint64_t> gapCounts(1000), gapMissing(1000);
    // Fills up to 1000 gap records (time, count, frames missing) and returns how many there are.
    const int gaps = tvx_capture_gaps(capture, gapTimes.data(), gapCounts.data(), gapMissing.data(), 1000);
    ASSERT_GT(gaps, 0) << "the fault rate dropped nothing";
    uint64_t total = 0;
    for (int i = 0; i < gaps; ++i) total += gapMissing[static_cast<size_t>(i)];
    // Frames read plus frames missing must equal exactly what the board sent, and the capture's
    // gap statistic must match the records.
    EXPECT_EQ(static_cast<double>(read + total), sent);
    EXPECT_EQ(total, missedByReads);
    EXPECT_EQ(stats().gaps, static_cast<uint64_t>(gaps));
    // The board itself dropped nothing; every loss came from words dropped on the link.
    EXPECT_EQ(stat("frames_dropped"), 0);
    // Each gap sits where the counts jump.
    size_t jumps = 0;
    // A count that is not the previous plus one marks a gap, so jumps and gap records must match
    // one for one.
    for (size_t i = 1; i < frames.counts.size(); ++i) jumps += frames.counts[i] != frames.counts[i - 1] + 1;
    EXPECT_EQ(jumps, static_cast<size_t>(gaps));
}

struct TriggerCase {
    const char* label;
    int kind;
    double level, high, hysteresis;
    std::function<bool(double)> holds;
};

// From time 0 the source rises from 0 V: each condition first holds at one
// frame, which the trigger must pick, with the frames before it.
TEST_F(Capture, EachTriggerKindFiresAtItsFrameWithPreTrigger) {
    // All levels lie within the source's ±10 V swing, the amplitude checked in the tslog test, so
    // one 20 ms period reaches each condition.
    const TriggerCase cases[] = {
        {"rising", TVX_TRIGGER_RISING, 5.0, 0, 1.0, [](double v) { return v >= 5.0; }},
        {"falling", TVX_TRIGGER_FALLING, -5.0, 0, 1.0, [](double v) { return v <= -5.0; }},
        {"above", TVX_TRIGGER_ABOVE, 8.0, 0, 0, [](double v) { return v > 8.0; }},
        {"below", TVX_TRIGGER_BELOW, -8.0, 0, 0, [](double v) { return v < -8.0; }},
        {"inside", TVX_TRIGGER_INSIDE, 2.0, 3.0, 0, [](double v) { return v >= 2.0 && v <= 3.0; }},
        {"outside", TVX_TRIGGER_OUTSIDE, -9.0, 9.0, 0, [](double v) { return v < -9.0 || v > 9.0; }},
    };
    // 40 + 25 = 65 frames per trigger, well inside the 1000-frame ring.
    constexpr int kPre = 40, kPost = 25;
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Restarting sets board time back to 0, so each case sees the source rise from 0 V again.
        ASSERT_EQ(tv_start(board), 0);  // time from 0 again
        // Fields: kind, signal, level, high, hysteresis, pre, post, and 0 in the last field, which
        // the rearming test sets to 1.
        const tvx_trigger trigger{c.kind, "vsource", c.level, c.high, c.hysteresis, kPre, kPost, 0};
        const tvx_capture_options options = ringOptions(1000, 0, &trigger);
        // vsource is the second captured signal, so its values are column 1.
        open({"vout", "vsource"}, options);
        advance(kPeriod);
        const Frames f = readFrames(kPre + kPost);

        ASSERT_EQ(f.times.size(), size_t{kPre + kPost});
        expectConsecutive(f);
        // Frame 40 is the first where the condition holds; none of the 40 before it do.
        for (size_t i = 0; i < kPre; ++i) EXPECT_FALSE(c.holds(f.value(i, 1))) << i;
        EXPECT_TRUE(c.holds(f.value(kPre, 1)));
        double triggerTime = 0;
        uint64_t triggerCount = 0;
        ASSERT_EQ(tvx_capture_triggers(capture, &triggerTime, &triggerCount, 1), 1);
        // The recorded trigger has exactly frame 40's time and count.
        EXPECT_EQ(triggerTime, f.times[kPre]);
        EXPECT_EQ(triggerCount, f.counts[kPre]);
        EXPECT_EQ(stats().state, TVX_STATE_COMPLETE);
        // Closed here so the next case can open a new capture; a board refuses a second capture
        // while one is open.
        ASSERT_EQ(tvx_capture_close(capture), 0);
        capture = nullptr;
    }
}

TEST_F(Capture, RearmingTriggerFiresOncePerPeriod) {
    // Rising through 0 V with 0.5 V hysteresis, 10 frames before and 100 after, and the last field
    // 1 so the trigger fires again after each run.
    const tvx_trigger trigger{TVX_TRIGGER_RISING, "vsource", 0.0, 0, 0.5, 10, 100, 1};
    const tvx_capture_options options = ringOptions(10000, 0, &trigger);
    open({"vsource"}, options);
    // 5.5 periods of 2000 frames each (0.02 s at 10 µs).
    advance(5 * kPeriod + kPeriod / 2);
    // Five triggers of 10 + 100 = 110 frames.
    readFrames(5 * 110);

    double times[8];
    uint64_t counts[8];
    ASSERT_EQ(tvx_capture_triggers(capture, times, counts, 8), 5);
    for (int i = 1; i < 5; ++i) {
        // Triggers must be 20 ms apart to within one step, and exactly 2000 frames apart by count.
        EXPECT_NEAR(times[i] - times[i - 1], kPeriod, kStep);
        EXPECT_EQ(counts[i] - counts[i - 1], uint64_t{2000});
    }
}

TEST_F(Capture, TslogFileReadsBackEqualToTheBoard) {
    constexpr uint64_t kFrames = 5000;
    const std::string path = dir / "run.tslog";
    // The ring takes the whole burst the hand-moved clock makes at once.
    const tvx_capture_options options{1 << 13, kFrames, nullptr, path.c_str()};
    open({"vsource", "vout"}, options);
    // The 8192-frame ring holds all 5000 frames; 0.06 s produces 6000, so the frame limit ends the
    // capture.
    advance(0.06);
    int state = -1;
    // Returns 1 once the capture has ended within the 20 s.
    ASSERT_EQ(tvx_capture_wait(capture, 20.0, &state), 1);
    EXPECT_EQ(state, TVX_STATE_COMPLETE);
    // written counts the frames in the file; all 5000 must be there.
    EXPECT_EQ(stats().written, kFrames);

    std::ifstream stream(path, std::ios::binary);
    const std::unique_ptr<Log> log = StudioLogParser().parseStream(stream);
    ASSERT_TRUE(log);
    ASSERT_EQ(log->signals.size(), 3u);
    // The file leads with frame_count, then the captured signals in read-list order.
    EXPECT_EQ(log->signals[0].name, "frame_count");
    EXPECT_EQ(log->signals[1].name, "vsource");
    EXPECT_EQ(log->signals[2].name, "vout");
    const LogSignal& counts = log->signals[0];
    const LogSignal& source = log->signals[1];
    ASSERT_EQ(source.values.size(), kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        if (i > 0) {
            // Counts are stored as doubles; consecutive frames differ by exactly 1.
            ASSERT_EQ(counts.values[i], counts.values[i - 1] + 1) << i;
        }
        // The demo source is 10 V · sin(2π t / 20 ms); every value must match within 2 mV.
        ASSERT_NEAR(source.values[i], 10.0 * std::sin(2 * std::numbers::pi * source.times[i] / kPeriod), 2e-3) << i;
    }
}

struct EndCase {
    const char* label;
    std::function<void(Capture&)> action;
    int state;
};

TEST_F(Capture, EveryEndIsReportedByTheNextRead) {
    // Each action ends a running capture in a different way, and the expected state names the
    // cause.
    const EndCase cases[] = {
        {"read list", [](Capture& t) { t.setReadList({"vout"}); }, TVX_STATE_READ_LIST_CHANGED},
        {"stop", [](Capture& t) { tv_stop(t.board); }, TVX_STATE_BOARD_STOPPED},
        {"pause", [](Capture& t) { tv_pause(t.board); }, TVX_STATE_BOARD_PAUSED},
        {"load", [](Capture& t) { t.bootProgram(); }, TVX_STATE_DESIGN_LOADED},
        {"unplug", [](Capture&) { tvsim_detach(kSerial); }, TVX_STATE_UNPLUGGED},
        {"close", [](Capture& t) { tv_close(t.board), t.board = nullptr; }, TVX_STATE_DEVICE_CLOSED},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The unplug case leaves no board, so the next case resets the simulator, reattaches
        // kSerial and boots again.
        if (!board) {
            tvsim_reset();
            ASSERT_EQ(tvsim_attach(kSerial), TVSIM_OK);
            ASSERT_NE(board = tv_open(kSerial), nullptr);
            bootProgram();
            ASSERT_EQ(tvsim_set_manual_clock(kSerial, 1), TVSIM_OK);
        }
        // Started every time, because stop, pause and load leave the board not running.
        ASSERT_EQ(tv_start(board), 0) << lastError();
        const tvx_capture_options options = ringOptions(1000);
        open({"vsource"}, options);
        // 1 ms is 100 frames, all read before the end is triggered.
        advance(0.001);
        readFrames(100);
        c.action(*this);

        double t, v;
        int state = -1;
        // Frames still in flight may come first; then the end, every time.
        ASSERT_TRUE(
            waitFor([&] { return tvx_capture_read(capture, &t, nullptr, &v, 1, 0.01, &state, nullptr, nullptr) < 0; }));
        // −7 marks an ended capture; the state says why.
        EXPECT_EQ(tv_last_error_code(), -7);
        EXPECT_EQ(state, c.state) << lastError();
        // Once ended, later reads fail at once with the same code.
        EXPECT_EQ(tvx_capture_read(capture, &t, nullptr, &v, 1, 0.0, &state, nullptr, nullptr), -7);
        ASSERT_EQ(tvx_capture_close(capture), 0);
        capture = nullptr;
        // After an unplug the handle is still open, so it is closed here, which makes the next
        // case rebuild the board.
        if (c.state == TVX_STATE_UNPLUGGED) {
            EXPECT_EQ(tv_close(board), 0);
            board = nullptr;
        }
    }
}

struct BadInput {
    const char* label;
    std::function<int(Capture&)> call;  // the code it returns
    int code;
    const char* message;
};

void* openWith(void* board, const std::vector<std::string>& names, const tvx_capture_options& options) {
    const std::string packed = packNames(names);
    return tvx_capture_open(board, packed.data(), static_cast<int>(names.size()), 0, &options);
}

// A refused open returns NULL; the code is the thread's last error.
int openCode(void* board, const std::vector<std::string>& names, const tvx_capture_options& options) {
    void* capture = openWith(board, names, options);
    if (!capture) return tv_last_error_code();
    // A capture that does open is closed at once, so it cannot block the next case.
    tvx_capture_close(capture);
    return 0;
}

// Defaults to a 100-frame ring, which the pre-trigger case exceeds with 101.
int openTrigger(Capture& t, tvx_trigger trigger, int ring = 100) {
    const tvx_capture_options options = ringOptions(ring, 0, &trigger);
    return openCode(t.board, {"vsource"}, options);
}

TEST_F(Capture, BadInputIsRefusedAndTheSessionKeepsWorking) {
    const double nan = std::nan("");
    // A valid baseline: rising through 1 V, no pre-trigger, one post frame; each case changes one
    // field through with.
    const tvx_trigger rising{TVX_TRIGGER_RISING, "vsource", 1.0, 0, 0, 0, 1, 0};
    // Copies the baseline before applying change, so rising stays intact for the next case.
    auto with = [&](auto change) {
        tvx_trigger t = rising;
        change(t);
        return t;
    };
    // Order matters: 'two captures' leaves an open capture in the fixture, and the NULL buffer,
    // NaN time-out and closed capture cases use it; the last of these closes it.
    const BadInput cases[] = {
        {"not running",
         [](Capture& t) {
             // Restarted afterwards so later cases find the board running.
             tv_stop(t.board);
             int c = openCode(t.board, {"vsource"}, ringOptions(10));
             tv_start(t.board);
             return c;
         },
         -5, "not running"},
        {"empty read list",
         [](Capture& t) {
             const tvx_capture_options o = ringOptions(10);
             void* c = tvx_capture_open(t.board, nullptr, 0, 0, &o);
             return c ? 0 : tv_last_error_code();
         },
         -3, "read list is empty"},
        {"unknown signal", [](Capture& t) { return openCode(t.board, {"nope"}, ringOptions(10)); }, -4,
         "unknown signal"},
        {"trigger signal not captured",
         [&](Capture& t) { return openTrigger(t, with([](tvx_trigger& x) { x.signal = "vout"; })); }, -4,
         "not captured"},
        {"NaN level", [&](Capture& t) { return openTrigger(t, with([&](tvx_trigger& x) { x.level = nan; })); }, -3,
         "finite"},
        {"negative hysteresis",
         [&](Capture& t) { return openTrigger(t, with([](tvx_trigger& x) { x.hysteresis = -1; })); }, -3, "hysteresis"},
        {"window upside down",
         [&](Capture& t) {
             // INSIDE with high 0 below the level of 1 gives an upside-down window.
             return openTrigger(t, with([](tvx_trigger& x) { x.kind = TVX_TRIGGER_INSIDE, x.high = 0; }));
         },
         -3, "window"},
        {"pre longer than the ring",
         [&](Capture& t) { return openTrigger(t, with([](tvx_trigger& x) { x.pre = 101; })); }, -3, "pre-trigger"},
        {"no post frame", [&](Capture& t) { return openTrigger(t, with([](tvx_trigger& x) { x.post = 0; })); }, -3,
         "post-trigger"},
        {"zero ring", [](Capture& t) { return openCode(t.board, {"vsource"}, ringOptions(0)); }, -3, "ring_frames"},
        {"negative ring", [](Capture& t) { return openCode(t.board, {"vsource"}, ringOptions(-4)); }, -3,
         "ring_frames"},
        {"no options",
         [](Capture& t) {
             void* c = tvx_capture_open(t.board, "vsource", 1, 0, nullptr);
             return c ? 0 : tv_last_error_code();
         },
         -3, "options"},
        {"sampling index",
         [](Capture& t) {
             const tvx_capture_options o = ringOptions(10);
             // Sampling index 16 is refused, while 0 is used everywhere else.
             void* c = tvx_capture_open(t.board, "vsource", 1, 16, &o);
             return c ? 0 : tv_last_error_code();
         },
         -3, "sampling index"},
        {"unknown board handle",
         [](Capture&) {
             const tvx_capture_options o = ringOptions(10);
             // 8 is not a handle tv_open gave out.
             return tvx_capture_open(reinterpret_cast<void*>(8), "vsource", 1, 0, &o) ? 0 : tv_last_error_code();
         },
         -2, "device handle"},
        {"missing directory",
         [](Capture& t) {
             const tvx_capture_options o{10, 0, nullptr, "/nonexistent-dir/x.tslog"};
             return openCode(t.board, {"vsource"}, o);
         },
         -1, "No such file"},
        {"read-only place",
         [](Capture& t) {
             const tvx_capture_options o{10, 0, nullptr, "/proc/x.tslog"};
             return openCode(t.board, {"vsource"}, o);
         },
         -1, "cannot create"},
        {"two captures",
         [](Capture& t) {
             t.open({"vsource"}, ringOptions(10));
             // The fixture's capture stays open, so a second open on the same board is refused
             // with −6.
             return openCode(t.board, {"vsource"}, ringOptions(10));
         },
         -6, "already running"},
        {"NULL buffer",
         [](Capture& t) {
             double v;
             // times may not be null, while counts may, as other reads here pass.
             return tvx_capture_read(t.capture, nullptr, nullptr, &v, 1, 0, nullptr, nullptr, nullptr);
         },
         -3, "required"},
        {"NaN time-out",
         [&](Capture& t) {
             double v, x;
             return tvx_capture_read(t.capture, &x, nullptr, &v, 1, nan, nullptr, nullptr, nullptr);
         },
         -3, "timeout"},
        {"closed capture",
         [](Capture& t) {
             // Closing first leaves the stored pointer stale, and the read must reject it with −2.
             tvx_capture_close(t.capture);
             double v, x;
             int c = tvx_capture_read(t.capture, &x, nullptr, &v, 1, 0, nullptr, nullptr, nullptr);
             t.capture = nullptr;
             return c;
         },
         -2, "invalid capture handle"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.call(*this), c.code);
        // Only a fragment of each message is checked, not its full text.
        EXPECT_NE(lastError().find(c.message), std::string::npos) << lastError();
    }
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-dir/x.tslog"));

    // The session still captures.
    open({"vsource"}, ringOptions(100, 50));
    advance(0.001);
    EXPECT_EQ(readFrames(50).times.size(), 50u);
}

// ---- cut-short files: a process killed while writing, a disk that fills ----

const std::string kProgram = TORVEX_PROGRAM_PROJECT;

// In a child: a virtual board streaming vsource into `path` until `seconds` of
// board time have passed or the capture ends. Returns the capture's state.
int recordInChild(const std::string& path, double seconds) {
    // Runs in a forked child, so it resets the simulator and attaches its own board rather than
    // using a fixture.
    tvsim_reset();
    if (tvsim_attach("TVCHILD") != TVSIM_OK) return -100;
    void* board = tv_open("TVCHILD");
    // Results −100 to −105 tell which setup step failed.
    if (!board || tv_load_project(board, kProgram.c_str()) != 0) return -101;
    int state = 0;
    // Waits for state 2 before the clock goes manual and the board starts.
    waitFor([&] { return tv_get_state(board, &state, nullptr, nullptr) == 0 && state == 2; });
    tvsim_set_manual_clock("TVCHILD", 1);
    if (tv_start(board) != 0) return -102;
    const tvx_capture_options options{1 << 14, 0, nullptr, path.c_str()};
    void* capture = tvx_capture_open(board, "vsource", 1, 0, &options);
    if (!capture) return -103;
    double ignored = 0;
    // A round trip to the board before the clock moves; a failure returns −105.
    if (tv_read_signal_sync(board, "vout", 20.0, &ignored) != 0) return -105;
    tvx_stats stats{};
    double sent0 = 0, sent = 0;
    tvsim_get_stat("TVCHILD", "frames_sent", &sent0);
    // A thousand frames at a time, each batch taken in whole before the next:
    // the ring never overflows, so the counts in the file are consecutive.
    for (double t = 0; t < seconds; t += 0.01) {
        // 0.01 s is 1000 frames per step.
        tvsim_advance_clock("TVCHILD", 0.01);
        // Waits until the capture has taken every frame sent since sent0 and the writer is within
        // 2000 frames of it, or until the capture has ended.
        waitFor([&] {
            tvsim_get_stat("TVCHILD", "frames_sent", &sent);
            return tvx_capture_stats(capture, &stats) == 0 &&
                   ((double(stats.frames) >= sent - sent0 && stats.written + 2000 >= stats.frames) ||
                    stats.state != TVX_STATE_CAPTURING);
        });
        if (stats.state != TVX_STATE_CAPTURING) break;
    }
    int end = -1;
    // A zero wait only records the state before the stop.
    tvx_capture_wait(capture, 0.0, &end);
    // A stop that fails sets the last digit of the result, which is what the full-disk test
    // expects.
    const bool stopFailed = tvx_capture_stop(capture) != 0;
    tvx_capture_wait(capture, 20.0, &end);
    // The board keeps working after a failed file.
    double value = 0;
    const bool boardWorks = tv_read_signal_sync(board, "vout", 20.0, &value) == 0;
    tvx_capture_close(capture);
    tv_close(board);
    // Encodes state·10 + 1 if the stop failed, else + 0; a board that no longer answers gives
    // −104.
    return boardWorks ? end * 10 + (stopFailed ? 1 : 0) : -104;
}

// Reads `path` and checks it holds whole records with consecutive counts;
// returns the number of records.
size_t checkWholeRecords(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    const std::unique_ptr<Log> log = StudioLogParser().parseStream(stream);
    EXPECT_TRUE(log);
    if (!log) return 0;
    // Signal 0 holds the frame counts and signal 1 the values; the length of signal 1 is the
    // number of whole records.
    const std::vector<double>& counts = log->signals.at(0).values;
    const size_t whole = log->signals.at(1).values.size();
    for (size_t i = 1; i < whole; ++i) EXPECT_EQ(counts[i], counts[i - 1] + 1) << i;
    return whole;
}

TEST(CaptureFile, FullDiskEndsTheCaptureWithWholeRecords) {
    TempDirectory dir;
    const std::string path = dir / "full.tslog";
    constexpr uint64_t kLimit = 100000;
    // kLimit goes into the child's limits; the child's capture must end in WRITE_FAILED with a
    // failed stop.
    std::optional<bool> ok = runInForkedChild(ChildLimits{kLimit, false}, [&] {
        // WriteFailed, and the stop reports the failure.
        return recordInChild(path, 5.0) == TVX_STATE_WRITE_FAILED * 10 + 1;
    });
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    const uintmax_t size = std::filesystem::file_size(path);
    // 28 bytes: 8 plus the two names with their terminators, 12 and 8.
    const uintmax_t header = 8 + sizeof("frame_count") + sizeof("vsource");
    EXPECT_LE(size, kLimit);
    // What follows the header must be whole 24-byte records; 99988 bytes would hold (99988 − 28) /
    // 24 = 4165.
    EXPECT_EQ((size - header) % 24, 0u) << size;
    // The parser must find exactly that many records, with consecutive counts.
    EXPECT_EQ(checkWholeRecords(path), (size - header) / 24);
}

TEST(CaptureFile, KilledWriterLeavesAFileThatReadsToItsLastWholeRecord) {
    TempDirectory dir;
    const std::string path = dir / "killed.tslog";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // 1e9 s of board time never runs out, so the child writes until it is killed.
    if (pid == 0) _exit(recordInChild(path, 1e9) == 0 ? 0 : 1);
    // Killed once the file has grown past a few blocks, in the middle of writing.
    const bool grew = waitFor([&] {
        std::error_code e;
        // The error code covers the moments before the child has created the file.
        return std::filesystem::file_size(path, e) > 2'000'000 && !e;
    });
    // SIGKILL allows no cleanup, so the file ends wherever the writer was.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(grew);
    // 2000000 / 24 − 1 = 83332 in integer arithmetic, so at least 83333 whole records must parse.
    EXPECT_GT(checkWholeRecords(path), 2'000'000u / 24 - 1);
}

}  // namespace
}  // namespace torvex::test
