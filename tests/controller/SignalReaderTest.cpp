#include "controller/SignalReader.h"

#include <gtest/gtest.h>

#include <vector>

// Decoding of read-backs into named, timed samples.
namespace torvex {
namespace {

using Values = std::vector<double>;

class FixedTime : public TimeBaseProvider {
public:
    double getTimeElapsed() const override { return seconds; }
    double seconds = 0.0;
};

class Collect : public SingleSignalReadListener, public MultiSignalReadListener {
public:
    void signalRead(TimedSignalSample sample) override { singles.push_back(sample); }
    void multiSignalRead(const TimedMultiSignalSample& sample) override { multis.push_back(sample); }
    std::vector<TimedSignalSample> singles;
    std::vector<TimedMultiSignalSample> multis;
};

constexpr uint32_t kTime = 0x0004;

class SignalReaderTest : public ::testing::Test {
protected:
    SignalReaderTest() {
        translator.add("a", "Integer", 0x100);
        translator.add("b", "Integer", 0x101);
        translator.add("v", "Voltage", 0x102);
        translator.add("TIME_LO", "Integer", kTime);
        reader.setTimeBase(&clock);
        reader.addSingleSignalListener(&out);
        reader.addMultiSignalListener(&out);
    }

    // What the parser hands over for a frame: the list's addresses with values.
    static std::vector<Register> frame(const std::vector<uint32_t>& addresses, const std::vector<uint32_t>& values) {
        std::vector<Register> regs;
        for (size_t i = 0; i < addresses.size(); ++i) regs.push_back({addresses[i], values[i]});
        return regs;
    }

    Translator translator;
    Spinlock lock;
    SignalReader reader{&translator, &lock};
    FixedTime clock;
    Collect out;
};

// With the board time last, a frame's time advances by its TIME_LO difference
// in 10 ns ticks, across the 32-bit wrap; the time register is no value.
TEST_F(SignalReaderTest, TimedFramesRunOnTheBoardClock) {
    reader.setTimed(true);
    const std::vector<uint32_t> list{0x100, 0x101, 0x102, kTime};
    struct Step {
        uint32_t ticks;
        double time;
    };
    const Step steps[] = {{100, 1e-6}, {0xFFFFFFF0, 0xFFFFFFF0 * 1e-8}, {0x10, (0x100000000 + 0x10) * 1e-8},
                          {0x10, (0x100000000 + 0x10) * 1e-8}};
    for (const Step& step : steps) reader.registersRead(frame(list, {4, 6, 65535 * 2, step.ticks}));
    ASSERT_EQ(out.multis.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(out.multis[i].values, (Values{4, 6, 2.0})) << i;
        EXPECT_NEAR(out.multis[i].time, steps[i].time, 1e-12) << i;
    }
    EXPECT_NEAR(out.multis[2].time - out.multis[1].time, 320e-9, 1e-12);

    // After a reset, the next frame's time is its board time from zero.
    reader.resetTime();
    reader.registersRead(frame(list, {0, 0, 0, 500}));
    EXPECT_NEAR(out.multis.back().time, 5e-6, 1e-15);

    // A timed frame without registers gives nothing.
    reader.registersRead({});
    EXPECT_EQ(out.multis.size(), 5u);
}

TEST_F(SignalReaderTest, UntimedFramesUseTheTimeBase) {
    clock.seconds = 2.5;
    reader.registersRead(frame({0x100, kTime}, {8, 10}));
    ASSERT_EQ(out.multis.size(), 1u);
    EXPECT_EQ(out.multis[0].values, (Values{8, 10}));
    EXPECT_EQ(out.multis[0].time, 2.5);
}

// The values follow the list length, and the per-position cache follows the
// addresses; an address the design does not know reads 0, frame after frame.
TEST_F(SignalReaderTest, ValuesFollowTheList) {
    struct Case {
        std::vector<uint32_t> addresses;
        std::vector<uint32_t> words;
        Values values;
    };
    const Case cases[] = {
        {{0x100, 0x101, 0x102}, {2, 4, 65535}, {2, 4, 1.0}},
        {{0x100, 0x101, 0x102, 0x100, 0x101}, {2, 4, 65535, 8, 10}, {2, 4, 1.0, 8, 10}},
        {{0x101, 0x100}, {12, 14}, {12, 14}},
        {{0x555, 0x100}, {12, 14}, {0, 14}},
        {{0x555, 0x100}, {12, 16}, {0, 16}},
        {{0x101, 0x555}, {18, 20}, {18, 0}},
    };
    for (const Case& c : cases) reader.registersRead(frame(c.addresses, c.words));
    ASSERT_EQ(out.multis.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out.multis[i].values, cases[i].values) << i;
}

TEST_F(SignalReaderTest, SingleReadBacksAreNamed) {
    clock.seconds = 1.25;
    reader.registerRead({0x102, static_cast<uint32_t>(-65535)});
    reader.registerRead({0x777, 99});
    ASSERT_EQ(out.singles.size(), 2u);
    EXPECT_EQ(out.singles[0].name, "v");
    EXPECT_EQ(out.singles[0].value, -1.0);
    EXPECT_EQ(out.singles[0].time, 1.25);
    EXPECT_EQ(out.singles[1].name, "");
    EXPECT_EQ(out.singles[1].value, 0.0);
}

// After the table is replaced, a frame at the same position decodes through
// the new design's parameter, never the freed one.
TEST_F(SignalReaderTest, ReplacedTableDecodesFromTheNextFrame) {
    const std::vector<uint32_t> list{0x100, 0x101};
    reader.registersRead(frame(list, {65535, 6}));

    Translator next;
    next.add("a", "Voltage", 0x100);
    reader.replaceTranslation(next);
    EXPECT_NE(next.translationItem(0x101), nullptr) << "the previous table is handed back";
    EXPECT_EQ(translator.translationItem(0x101), nullptr);

    reader.registersRead(frame(list, {65535, 6}));
    ASSERT_EQ(out.multis.size(), 2u);
    EXPECT_EQ(out.multis[0].values, (Values{65535, 6}));
    EXPECT_EQ(out.multis[1].values, (Values{1.0, 0}));
}

}  // namespace
}  // namespace torvex
