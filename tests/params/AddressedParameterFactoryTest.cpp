/*
 * Tests that AddressedParameterFactory maps each kind name to a parameter class at the given
 * address. create() builds a new factory for each call and returns a base-class pointer. Each test
 * first checks the dynamic type. It then checks the units, limits and register count of the
 * fixed-point kinds, the fallback for other names, and worked conversions from values to register
 * words and back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "params/AddressedParameterFactory.h"
#include "params/BoolParameter.h"
#include "params/IntegerParameter.h"
#include "params/MultiParam.h"
#include "params/UnitParameters.h"

namespace tv = torvex;
using torvex::Register;

namespace {

// Every parameter is created at this address, and the expected register addresses count from it.
constexpr int kAddress = 0x100;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Bounds shared by several kinds: signed kinds run from -kSignedLimit to kSignedLimit, and
// inverted kinds run from kReciprocalMin up to infinity.
constexpr double kSignedLimit = 32768.49999237049;
constexpr double kReciprocalMin = 6.5535e-4 / 65537;

std::unique_ptr<tv::ConfigParameter> create(const std::string& type, int address = kAddress) {
    return tv::AddressedParameterFactory().createAddressedParameter(type, address);
}

TEST(AddressedParameterFactoryTest, FixedPointKinds) {
    struct Case {
        const char* type;
        std::type_index cls;
        const char* unit;
        bool inverted;
        bool isSigned;
        double min;
        double max;
        const char* displayUnit;
    };
    const Case cases[] = {
        {"Voltage", typeid(tv::Voltage), "V", false, true, -kSignedLimit, kSignedLimit, "u"},
        {"Current", typeid(tv::Current), "A", false, true, -kSignedLimit, kSignedLimit, "A"},
        {"Capacitance", typeid(tv::Capacitance), "F", true, false, kReciprocalMin, kInf, "u"},
        {"Inductance", typeid(tv::Inductance), "H", true, false, kReciprocalMin, kInf, "u"},
        {"TurnsRatio", typeid(tv::TurnsRatio), "u", false, false, 0.0, 65537.0, "u"},
        {"Time", typeid(tv::Time), "s", false, false, 0.0, 42.94967295, "u"},
        {"PhaseShift", typeid(tv::PhaseShift), "deg", false, true, -11796659.997253375, 11796659.997253375, "u"},
        {"Gain", typeid(tv::Gain), "u", false, true, -kSignedLimit, kSignedLimit, "u"},
        {"Offset", typeid(tv::Offset), "u", false, true, -kSignedLimit, kSignedLimit, "u"},
        {"DutyCycle", typeid(tv::DutyCycle), "u", false, false, 0.0, 65537.0, "u"},
        {"Inertia", typeid(tv::Inertia), "Kg\xC2\xB7m^2", true, false, kReciprocalMin, kInf, "u"},
        {"Friction", typeid(tv::Friction), "N\xC2\xB7m\xC2\xB7s/rad", false, false, 0.0, 65537.0, "u"},
        {"Torque", typeid(tv::Torque), "N\xC2\xB7m", false, true, -kSignedLimit, kSignedLimit, "u"},
        {"Flux", typeid(tv::Flux), "Wb/rad", false, true, -kSignedLimit, kSignedLimit, "u"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<tv::ConfigParameter> created = create(c.type);
        const tv::ConfigParameter& base = *created;
        // ASSERT stops the case when the class differs, before the dynamic_cast to a reference,
        // which would otherwise throw std::bad_cast.
        ASSERT_EQ(std::type_index(typeid(base)), c.cls) << c.type;
        const auto& p = dynamic_cast<const tv::QFloatParameter&>(base);
        EXPECT_EQ(p.getAddress(), kAddress) << c.type;
        EXPECT_EQ(p.getUnit(), c.unit) << c.type;
        EXPECT_EQ(p.isInverted(), c.inverted) << c.type;
        EXPECT_EQ(p.isSignedWord(), c.isSigned) << c.type;
        EXPECT_EQ(p.getOffset(), 0.0) << c.type;
        EXPECT_DOUBLE_EQ(p.getMin(), c.min) << c.type;
        EXPECT_DOUBLE_EQ(p.getMax(), c.max) << c.type;
        EXPECT_EQ(p.getDisplayUnit(), c.displayUnit) << c.type;
        // Each fixed-point kind listed here encodes into a single register.
        EXPECT_EQ(p.generateRegisters().size(), 1u) << c.type;
    }
}

TEST(AddressedParameterFactoryTest, OtherKindsAndTheFallback) {
    struct Case {
        const char* type;
        std::type_index cls;
        std::size_t registers;
    };
    const Case cases[] = {
        {"Resistance", typeid(tv::Resistance), 2},
        {"SinePeriod", typeid(tv::SinePeriod), 2},
        {"BoolParameter", typeid(tv::BoolParameter), 1},
        {"Integer", typeid(tv::IntegerParameter), 1},
        // Names match exactly; anything else is a boolean.
        {"voltage", typeid(tv::BoolParameter), 1},
        {"VOLTAGE", typeid(tv::BoolParameter), 1},
        {"Voltage ", typeid(tv::BoolParameter), 1},
        {"", typeid(tv::BoolParameter), 1},
        {"integer", typeid(tv::BoolParameter), 1},
        {"Bool", typeid(tv::BoolParameter), 1},
        {"ItemName", typeid(tv::BoolParameter), 1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<tv::ConfigParameter> p = create(c.type);
        ASSERT_NE(p, nullptr) << '"' << c.type << '"';
        const tv::ConfigParameter& base = *p;
        // Matching is exact, so a name that differs in case or spacing, or is not listed at all,
        // still yields a BoolParameter at the same address rather than null.
        EXPECT_EQ(std::type_index(typeid(base)), c.cls) << '"' << c.type << '"';
        EXPECT_EQ(p->getAddress(), kAddress) << '"' << c.type << '"';
        EXPECT_EQ(p->generateRegisters().size(), c.registers) << '"' << c.type << '"';
    }
}

TEST(AddressedParameterFactoryTest, WorkedExamplesThroughTheFactory) {
    const uint32_t a = kAddress;
    struct Case {
        const char* type;
        double x;
        std::vector<Register> registers;
        double value;
    };
    // Worked: Time stores x · 10^8, so 0.02 gives 2000000 and 30.0 gives 3000000000. Resistance
    // puts 100 · 65535 = 6553500 at the address and 65535 / 100 = 655 at address + 1. Integer
    // drops the fraction of 12.7, and BoolParameter turns 2.0 into 1. The value read back may
    // differ slightly from x, as for Capacitance and SinePeriod.
    const Case cases[] = {
        {"Time", 0.02, {{a, 2000000}}, 0.02},
        {"Time", 0.001, {{a, 100000}}, 0.001},
        {"Time", 30.0, {{a, 3000000000u}}, 30.0},
        {"Capacitance", 1e-6, {{a, 0x028F570A}}, 1.0000000058209436e-6},
        {"Resistance", 100.0, {{a, 6553500}, {a + 1, 655}}, 100.0},
        {"SinePeriod", 0.02, {{a, 13493}, {a + 1, 2000000}}, 0.020000055882873232},
        {"PhaseShift", 11796659.99, {{a, 2147483646}}, 11796659.99},
        {"PhaseShift", -11796659.99, {{a, 0x80000003}}, -11796659.99},
        {"Voltage", -1.0, {{a, 0xFFFF0002}}, -0.9999847409781033},
        {"Integer", 12.7, {{a, 12}}, 12.0},
        {"BoolParameter", 2.0, {{a, 1}}, 1.0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<tv::ConfigParameter> p = create(c.type);
        ASSERT_TRUE(p->set(c.x)) << c.type << " " << c.x;
        EXPECT_EQ(p->generateRegisters(), c.registers) << c.type << " " << c.x;
        // The tolerance is relative: a billionth of the expected value.
        EXPECT_NEAR(p->getDouble(), c.value, 1e-9 * std::abs(c.value)) << c.type << " " << c.x;

        // What one object writes, a second object of the same kind reads back.
        std::unique_ptr<tv::ConfigParameter> reader = create(c.type);
        // A second object reading the first one's registers must report exactly the same value, so
        // encoding and decoding agree.
        reader->read(p->generateRegisters());
        EXPECT_EQ(reader->getDouble(), p->getDouble()) << c.type << " " << c.x;
    }
    // 12000000 lies above PhaseShift's maximum of about 11796659.997, and 0 lies below
    // Capacitance's positive minimum, so both set calls return false.
    EXPECT_FALSE(create("PhaseShift")->set(12000000.0));
    EXPECT_FALSE(create("Capacitance")->set(0.0));
}

}  // namespace
