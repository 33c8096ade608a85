/*
 * Tests the helpers that compute register values and names for timing control and read-back
 * configuration against fixed expected values.
 */
#include "protocol/RegisterMap.h"

#include <gtest/gtest.h>

#include <climits>

namespace torvex {
namespace {

TEST(RegisterMapTest, TimingControlCarriesTheExecutionIndex) {
    const std::pair<unsigned long long, uint32_t> cases[] = {
        {0, 0x000}, {1, 0x101}, {3, 0x307}, {7, 0x77F}, {8, 0}, {ULLONG_MAX, 0},
    };
    // Indices 0 to 7 give distinct nonzero values except index 0; from 8 up to ULLONG_MAX the
    // value is 0.
    for (auto [index, value] : cases) EXPECT_EQ(registers::timingControlValue(index), value) << index;
}

TEST(RegisterMapTest, ReadBackConfigValues) {
    struct Case {
        uint32_t samplingIndex;
        uint8_t listId;
        size_t count;
        uint32_t start;
        uint32_t stop;
    };
    const Case cases[] = {
        {2, 5, 3, 0x01000353, 0xFF03},
        {0, 0, 0, 0x01000000, 0xFF00},
        {15, 14, 15, 0x017FFFEF, 0xFF0F},
    };
    for (const Case& c : cases) {
        // In every case the low nibble of the start value is the count and the next nibble is the
        // list id (list 5, count 3 ends in 0x53), and the stop value is 0xFF00 | count.
        EXPECT_EQ(registers::readBackStartValue(c.samplingIndex, c.listId, c.count), c.start);
        EXPECT_EQ(registers::readBackStopValue(c.count), c.stop);
    }
}

TEST(RegisterMapTest, ReadBackAddressNamesAreDecimal) {
    EXPECT_EQ(registers::readBackAddressName(0), "READ_BACK_ADDRESS_0");
    EXPECT_EQ(registers::readBackAddressName(14), "READ_BACK_ADDRESS_14");
}

}  // namespace
}  // namespace torvex
