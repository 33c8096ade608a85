/*
 * Checks QFloatParameter, which holds a double as one 32-bit register word counted in steps of
 * 1/65535, through a fixed-point encoding set by scale, offset, inversion and signedness. Each
 * test builds parameters from the Encoding table and drives them through set, setAndCheck, read or
 * fastRead. It then inspects the single Register from generateRegisters, the quantised getDouble
 * and the two text forms. The tables fix the decode: the standard value is the word over 65535,
 * read as signed or unsigned. x is that value less the offset, divided by the scale; for the
 * inverted kinds shown, x is the scale divided by that value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "params/QFloatParameter.h"

using torvex::CheckResult;
using torvex::QFloatParameter;
using torvex::Register;

namespace {

constexpr int32_t kAddress = 0x40;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSignedLimit = 32768.49999237049;  // (2^31 - 1) / 65535
// With this scale one unit of x is about 1e8 counts, so 0.001 encodes as word 100000 and
// 42.94967295 as 0xFFFFFFFF.
constexpr double kTimeScale = 1525.9021896696422;
// Inverted with this scale, 1e-6 needs a standard value of 655.35, which is 42948362.25 counts,
// cut to word 42948362.
constexpr double kReciprocalScale = 6.5535e-4;

// One set of constructor arguments plus a label for failure messages. make() builds a fresh
// parameter at kAddress on each call, so cases share no state.
struct Encoding {
    const char* name;
    double scale;
    double offset;
    bool inverted;
    bool isSigned;

    QFloatParameter make() const { return QFloatParameter(kAddress, "u", scale, offset, inverted, isSigned); }
};

const Encoding kSignedUnit{"signed scale 1", 1.0, 0.0, false, true};
const Encoding kUnsignedUnit{"unsigned scale 1", 1.0, 0.0, false, false};
const Encoding kTime{"time", kTimeScale, 0.0, false, false};
const Encoding kReciprocal{"inverted", kReciprocalScale, 0.0, true, false};
const Encoding kShifted{"scale 2 offset 1", 2.0, 1.0, false, true};

// Records a failure unless there is exactly one register and it sits at kAddress, then returns
// that register's word.
uint32_t wordOf(const QFloatParameter& p) {
    std::vector<Register> regs = p.generateRegisters();
    EXPECT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs.at(0).address, static_cast<uint32_t>(kAddress));
    return regs.at(0).value;
}

TEST(QFloatParameterTest, RangeFollowsTheWordRange) {
    struct Case {
        Encoding encoding;
        double min;
        double max;
    };
    // Limits are the extreme words decoded. Unsigned words reach 0xFFFFFFFF/65535 = 65537. Signed
    // words run between -(2^31-1) and 2^31-1 counts. Inverted kinds reach infinity at word 0, and
    // with scale 2 offset 1 the signed limits become (±kSignedLimit − 1)/2.
    const Case cases[] = {
        {kSignedUnit, -kSignedLimit, kSignedLimit},
        {kUnsignedUnit, 0.0, 65537.0},
        {kTime, 0.0, 42.94967295},
        {kReciprocal, kReciprocalScale / 65537, kInf},
        {{"unsigned inverted scale 1", 1.0, 0.0, true, false}, 1.5258556235409006e-5, kInf},
        {kShifted, (-kSignedLimit - 1) / 2, (kSignedLimit - 1) / 2},
        {{"scale 0 taken as 1", 0.0, 0.0, false, true}, -kSignedLimit, kSignedLimit},
    };
    for (const Case& c : cases) {
        QFloatParameter p = c.encoding.make();
        EXPECT_DOUBLE_EQ(p.getMin(), c.min) << c.encoding.name;
        EXPECT_DOUBLE_EQ(p.getMax(), c.max) << c.encoding.name;
    }
    // Exact equality here, not only agreement within a few ulps.
    EXPECT_EQ(kSignedUnit.make().getMax(), (2147483647.0 / 65535));
}

TEST(QFloatParameterTest, EncodesToTheNearestRegisterWord) {
    struct Case {
        Encoding encoding;
        double x;
        uint32_t word;
        double value;  // the quantised value
    };
    // The count is (x·scale + offset)·65535 plus one half, cut toward zero. For example, 0.5 gives
    // 32768 (0x8000), read back as 32768/65535 = 0.5000076…, and -1.0 gives -65534.5, cut to
    // -65534 = 0xFFFF0002. Scale 2 offset 1 maps 0.5 to 2·65535 = 131070.
    const Case cases[] = {
        {kSignedUnit, 1.0, 0x0000FFFF, 1.0},
        {kSignedUnit, 0.5, 0x00008000, 0.5000076295109483},
        {kSignedUnit, -1.0, 0xFFFF0002, -0.9999847409781033},
        {kSignedUnit, 1e-5, 0x00000001, 1.5259021896696422e-5},
        {kSignedUnit, -1e-5, 0x00000000, 0.0},
        // Counts are cut toward zero after adding one half: -1.2 + 0.5 gives 0,
        // -1.6 + 0.5 gives -1 (floor would give -2), -2.5 + 0.5 gives -2.
        {kSignedUnit, -1.2 / 65535, 0x00000000, 0.0},
        {kSignedUnit, -1.6 / 65535, 0xFFFFFFFF, -1.0 / 65535},
        {kSignedUnit, -2.5 / 65535, 0xFFFFFFFE, -2.0 / 65535},
        {kSignedUnit, 0.5 / 65535, 0x00000001, 1.0 / 65535},
        {kSignedUnit, kSignedLimit, 0x7FFFFFFF, kSignedLimit},
        {kSignedUnit, -kSignedLimit, 0x80000002, -2147483646.0 / 65535},
        {kUnsignedUnit, 65537.0, 0xFFFFFFFF, 65537.0},
        {kTime, 0.001, 100000, 0.001},
        {kTime, 0.02, 2000000, 0.02},
        {kTime, 30.0, 3000000000u, 30.0},
        {kTime, 42.94967295, 0xFFFFFFFF, 42.94967295},
        {kReciprocal, 1e-6, 42948362, 1.0000000058209436e-6},
        {kReciprocal, kInf, 0x00000000, kInf},
        {kShifted, 0.5, 131070, 0.5},
    };
    for (const Case& c : cases) {
        QFloatParameter p = c.encoding.make();
        std::string label = std::string(c.encoding.name) + " x=" + std::to_string(c.x);
        ASSERT_TRUE(p.set(c.x)) << label;
        EXPECT_EQ(wordOf(p), c.word) << label;
        EXPECT_DOUBLE_EQ(p.getDouble(), c.value) << label;
        // A negative count that cuts to zero must still be stored as +0, so the word's sign bit
        // stays clear.
        if (c.word == 0) {
            EXPECT_FALSE(std::signbit(p.getWord())) << label << ": a zero word is +0";
        }
    }
}

// Exact equality pins the very doubles the table compares only within ulps; getWord gives the
// signed count as a double.
TEST(QFloatParameterTest, WorkedExamplesAreExact) {
    QFloatParameter p = kSignedUnit.make();
    ASSERT_TRUE(p.set(0.5));
    EXPECT_EQ(p.getDouble(), 0.5000076295109483);
    ASSERT_TRUE(p.set(-1.0));
    EXPECT_EQ(p.getDouble(), -0.9999847409781033);
    EXPECT_EQ(p.getWord(), -65534.0);
    ASSERT_TRUE(p.set(-1e-5));
    EXPECT_EQ(p.getDouble(), 0.0);
    EXPECT_FALSE(std::signbit(p.getDouble()));
    QFloatParameter c = kReciprocal.make();
    ASSERT_TRUE(c.set(1e-6));
    EXPECT_EQ(c.getDouble(), 1.0000000058209436e-6);
}

// Both limits must be accepted. A value a third of the way in, or min + 1 when the maximum is
// infinite, is then set as the one every refusal below must leave untouched.
TEST(QFloatParameterTest, LimitsAreInclusiveAndAnythingBeyondIsRefused) {
    for (const Encoding& encoding : {kSignedUnit, kUnsignedUnit, kTime, kReciprocal, kShifted}) {
        QFloatParameter p = encoding.make();
        const double limits[] = {p.getMin(), p.getMax()};
        for (double limit : limits) {
            EXPECT_TRUE(p.set(limit)) << encoding.name << " limit " << limit;
        }
        ASSERT_TRUE(p.set(p.getMin() + (std::isinf(p.getMax()) ? 1.0 : (p.getMax() - p.getMin()) / 3)));
        const double held = p.getDouble();
        const std::vector<Register> sent = p.generateRegisters();
        // The next double beyond each limit, NaN and −∞ must all be refused. nextafter of an
        // infinite maximum stays infinite, hence the skip below.
        const double refused[] = {std::nextafter(p.getMin(), -kInf), std::nextafter(p.getMax(), kInf), kNaN, -kInf};
        for (double x : refused) {
            if (x == p.getMax()) continue;  // no value lies beyond an infinite maximum
            EXPECT_FALSE(p.set(x)) << encoding.name << " x=" << x;
            EXPECT_EQ(p.getDouble(), held) << encoding.name << " x=" << x;
            EXPECT_EQ(p.generateRegisters(), sent) << encoding.name << " x=" << x;
        }
    }
}

// A fresh parameter sends word 0, even for the inverted kind, where word 0 decodes to infinity.
TEST(QFloatParameterTest, RegistersBeforeAnyValueCarryWordZero) {
    for (const Encoding& encoding : {kSignedUnit, kReciprocal}) {
        EXPECT_EQ(wordOf(encoding.make()), 0u) << encoding.name;
    }
}

TEST(QFloatParameterTest, WordsAreSignedOrUnsignedAsTheKindSays) {
    struct Case {
        uint32_t word;
        bool isSigned;
        double std;
    };
    const Case cases[] = {
        {0xFFFFFFFF, true, -1.0 / 65535},
        {0xFFFFFFFF, false, 65537.0},
        {0x80000000, true, -2147483648.0 / 65535},
        {0x80000000, false, 2147483648.0 / 65535},
        {0x7FFFFFFF, true, kSignedLimit},
        {3000000000u, false, 3000000000.0 / 65535},
        {0x0000FFFF, true, 1.0},
    };
    for (const Case& c : cases) {
        // Four-argument form with no offset or inversion. The word is read as int32 or uint32, so
        // 0xFFFFFFFF is -1 count signed but 65537 units unsigned.
        QFloatParameter p(kAddress, "u", 1.0, c.isSigned);
        EXPECT_DOUBLE_EQ(p.bin_to_std(c.word), c.std) << std::hex << c.word << " signed " << c.isSigned;
        EXPECT_DOUBLE_EQ(p.xxxbin_to_std(c.word), c.std) << std::hex << c.word << " signed " << c.isSigned;
        // Decoding through fastRead and encoding again must give back the same word, so no bits
        // are lost either way.
        p.fastRead({static_cast<uint32_t>(kAddress), c.word});
        EXPECT_DOUBLE_EQ(p.getDouble(), c.std) << std::hex << c.word;
        EXPECT_EQ(wordOf(p), c.word) << std::hex << c.word;
    }
}

TEST(QFloatParameterTest, EveryAcceptedValueSurvivesTheRoundTripThroughRegisters) {
    const double values[] = {0.0, 1.0, -1.0, 0.5, -0.3333, 1e-5, -1e-5, 12.345678, 1e-8, 1e-6, 3.3e-3,
                             30.0, 42.0, 4.2e4, -32768.0, 65000.25, 1e9, kInf};
    for (const Encoding& encoding : {kSignedUnit, kUnsignedUnit, kTime, kReciprocal, kShifted}) {
        for (double x : values) {
            QFloatParameter source = encoding.make();
            // Values an encoding refuses, such as negatives for the unsigned kinds, are skipped.
            if (!source.set(x)) continue;
            std::vector<Register> sent = source.generateRegisters();
            QFloatParameter viaRead = encoding.make();
            // read takes the whole register list and fastRead takes one register. Both must
            // reproduce the value and the exact register list.
            viaRead.read(sent);
            QFloatParameter viaStream = encoding.make();
            viaStream.fastRead(sent.at(0));
            std::string label = std::string(encoding.name) + " x=" + std::to_string(x);
            EXPECT_EQ(viaRead.getDouble(), source.getDouble()) << label;
            EXPECT_EQ(viaStream.getDouble(), source.getDouble()) << label;
            EXPECT_EQ(viaRead.generateRegisters(), sent) << label;
            EXPECT_EQ(viaStream.generateRegisters(), sent) << label;
        }
    }
}

TEST(QFloatParameterTest, ReadTakesTheLastInRangeRegisterOfItsAddress) {
    constexpr uint32_t kOne = 65535, kTwo = 2 * kOne, kThree = 3 * kOne;  // words of 1.0, 2.0, 3.0
    const auto at = [](uint32_t address, uint32_t word) { return Register{address, word}; };
    const uint32_t own = kAddress;
    struct Case {
        const char* name;
        std::vector<Register> registers;
        double value;
        uint32_t word;
    };
    // The parameter starts at 3.0. read leaves it there when no in-range register carries its
    // address; otherwise the last in-range one wins.
    const Case cases[] = {
        {"other addresses only", {at(own + 1, kOne), at(0, kTwo)}, 3.0, kThree},
        {"last one wins", {at(own, kOne), at(own + 1, kThree), at(own, kTwo)}, 2.0, kTwo},
        // 0x80000000 decodes below the signed minimum.
        {"out of range is dropped", {at(own, kTwo), at(own, 0x80000000)}, 2.0, kTwo},
        {"negative word", {at(own, 0xFFFF0002)}, -0.9999847409781033, 0xFFFF0002},
        {"empty list", {}, 3.0, kThree},
    };
    for (const Case& c : cases) {
        QFloatParameter p = kSignedUnit.make();
        ASSERT_TRUE(p.set(3.0));
        p.read(c.registers);
        EXPECT_EQ(p.getDouble(), c.value) << c.name;
        EXPECT_EQ(wordOf(p), c.word) << c.name;
    }
}

TEST(QFloatParameterTest, FastReadDecodesWithoutRangeCheckOnlyAtItsAddress) {
    QFloatParameter p = kSignedUnit.make();
    ASSERT_TRUE(p.set(3.0));
    // A register at another address is ignored.
    p.fastRead({kAddress + 1, 65535});
    EXPECT_EQ(p.getDouble(), 3.0);
    // 0x80000000 lies below the signed minimum, yet fastRead takes it where read would drop it.
    p.fastRead({kAddress, 0x80000000});
    EXPECT_EQ(p.getDouble(), -2147483648.0 / 65535);
    EXPECT_EQ(wordOf(p), 0x80000000u);

    // An inverted kind decodes word 0 to an infinity.
    QFloatParameter c = kReciprocal.make();
    c.fastRead({kAddress, 0});
    EXPECT_EQ(c.getDouble(), kInf);
}

TEST(QFloatParameterTest, AddressesCompareAsThirtyTwoBitValues) {
    // Address -1 is kept as 0xFFFFFFFF, so a register at that unsigned address matches.
    QFloatParameter p(-1, "V", 1.0, true);
    p.fastRead({0xFFFFFFFF, 65535});
    EXPECT_EQ(p.getDouble(), 1.0);
    EXPECT_EQ(p.generateRegisters().at(0).address, 0xFFFFFFFFu);
}

// A kind that parses and range-checks like its base but whose encoder refuses.
class RefusingParameter : public QFloatParameter {
public:
    RefusingParameter() : QFloatParameter(kAddress, "V", 1.0, true) {}
    // Declaring one set overload hides the base's other set overloads by name, so the
    // using-declaration below brings them back.
    bool set(double) override { return false; }
    using QFloatParameter::set;
};

TEST(QFloatParameterTest, TextIsParsedLikeStodAndCheckedWithMessages) {
    struct Case {
        const char* text;
        CheckResult result;
        double value;  // the number set, quantised below; 7.0 means unchanged
    };
    // Text parses like std::stod: leading space is skipped, trailing text is ignored and hex is
    // accepted. No number, or overflow, gives "Format error". A number outside the range, or NaN,
    // gives "Updated to available resolution". Every refusal leaves 7.0 in place, and set(string)
    // returns only the ok flag.
    const Case cases[] = {
        {"1.5", {"", true}, 1.5},
        {"  -2.5 V", {"", true}, -2.5},
        {"1e3", {"", true}, 1000.0},
        {"0x10", {"", true}, 16.0},
        {"abc", {"Format error", false}, 7.0},
        {"", {"Format error", false}, 7.0},
        {"1e999", {"Format error", false}, 7.0},
        {"40000", {"Updated to available resolution", false}, 7.0},
        {"-40000", {"Updated to available resolution", false}, 7.0},
        {"nan", {"Updated to available resolution", false}, 7.0},
    };
    for (const Case& c : cases) {
        QFloatParameter expected = kSignedUnit.make();
        ASSERT_TRUE(expected.set(c.value));

        QFloatParameter checked = kSignedUnit.make();
        ASSERT_TRUE(checked.set(7.0));
        EXPECT_EQ(checked.setAndCheck(c.text), c.result) << '"' << c.text << '"';
        EXPECT_EQ(checked.getDouble(), expected.getDouble()) << '"' << c.text << '"';

        QFloatParameter plain = kSignedUnit.make();
        ASSERT_TRUE(plain.set(7.0));
        EXPECT_EQ(plain.set(std::string(c.text)), c.result.ok) << '"' << c.text << '"';
        EXPECT_EQ(plain.getDouble(), expected.getDouble()) << '"' << c.text << '"';
    }
    RefusingParameter refusing;
    // Here parsing and the range check pass but set(double) refuses, and setAndCheck reports that
    // as a conversion error.
    EXPECT_EQ(refusing.setAndCheck("1.0"), (CheckResult{"Conversion error.", false}));
}

TEST(QFloatParameterTest, TextFormsShowTheQuantisedValue) {
    struct Case {
        Encoding encoding;
        double x;
        const char* engineering;
        const char* plain;
    };
    // Both forms show the quantised value. For -2.5, -163837.5 + 0.5 is cut to -163837 counts,
    // which is -2.4999924. Plain prints that as "-2.49999", while engineering rounds it to
    // "-2.50".
    const Case cases[] = {
        {kSignedUnit, 1.0, "1.0", "1.0"},
        {kSignedUnit, 0.5, "0.50", "0.500008"},
        {kTime, 0.001, "1.0e-3", "0.001"},
        {kReciprocal, 1e-6, "1.0e-6", "1e-06"},
        {kSignedUnit, -2.5, "-2.50", "-2.49999"},
    };
    for (const Case& c : cases) {
        QFloatParameter p = c.encoding.make();
        ASSERT_TRUE(p.set(c.x));
        EXPECT_EQ(p.getString(), c.engineering) << c.encoding.name << " " << c.x;
        EXPECT_EQ(p.xgetString(), c.plain) << c.encoding.name << " " << c.x;
    }
}

}  // namespace
