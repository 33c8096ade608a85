/*
 * Checks the five monitor widget entries that MonitorItemsSpec builds against a hand-written
 * table. Each row is found by its id. Its name must map back to the same spec object and to the
 * same id, and every size, flag, bound and field list must match the row. No entry may carry pads,
 * lines, circles or texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/MonitorItemsSpec.h"

using torvex::DesignItemSpec;
using torvex::ItemFieldSpec;
using torvex::MonitorItemsSpec;

namespace {

TEST(MonitorItemsSpecTest, EntriesMatchTheWidgetTable) {
    const ItemFieldSpec readOnly{"Signal", "Signal", "ReadOnlySignal", "", ""};
    const ItemFieldSpec writable{"Signal", "Signal", "WritableSignal", "", ""};
    const ItemFieldSpec range{"Min/Max", "Min/Max", "Range", "", ""};
    const ItemFieldSpec timeSpan{"Time Span", "TimeSpan", "TimeSpan", "s", "1.0"};
    struct Row {
        MonitorItemsSpec::ID id;
        const char* typeName;
        double width, height;
        bool resizable;
        double maxWidth, maxHeight, minWidth, minHeight;
        std::vector<ItemFieldSpec> fields;
    };
    using M = MonitorItemsSpec;
    // Only Plot is resizable, and the widgets that cannot be resized have all four bounds at zero.
    const Row rows[] = {
        {M::DigitalMeasurement, "DigitalMeasurement", 30, 10, false, 0, 0, 0, 0, {readOnly}},
        {M::DigitalActuator, "DigitalActuator", 30, 10, false, 0, 0, 0, 0, {writable}},
        {M::AnalogMeasurement, "AnalogMeasurement", 30, 10, false, 0, 0, 0, 0, {readOnly, range}},
        {M::AnalogActuator, "AnalogActuator", 30, 10, false, 0, 0, 0, 0, {writable, range}},
        {M::Plot, "Plot", 40, 32, true, 100, 100, 12, 12, {readOnly, range, timeSpan}},
    };
    MonitorItemsSpec catalog;
    // The count is asserted before the loop so that a table of the wrong size stops the test
    // instead of producing a row of misleading failures.
    ASSERT_EQ(catalog.specs.size(), std::size(rows));
    EXPECT_EQ(catalog.specByName.size(), std::size(rows));
    EXPECT_EQ(catalog.idByName.size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typeName);
        const DesignItemSpec& spec = catalog.specs.at(row.id);
        // specByName holds pointers, so this compares addresses: the map must point at the
        // vector's own element and not at a copy.
        EXPECT_EQ(catalog.specByName.at(row.typeName), &spec);
        EXPECT_EQ(catalog.idByName.at(row.typeName), row.id);
        EXPECT_EQ(spec.typeName, row.typeName);
        EXPECT_EQ(spec.shortName, row.typeName);
        // Concatenating the three strings checks in one expectation that all of them are empty.
        EXPECT_EQ(spec.displayName + spec.category + spec.valueField, "");
        EXPECT_EQ(spec.width, row.width);
        EXPECT_EQ(spec.height, row.height);
        std::string flags;
        // The flags become a string of 0s and 1s, so a mismatch prints the whole pattern.
        // Resizable entries differ from the others only at index 3: "0101010" against "0100010".
        for (bool flag : spec.flags) flags += flag ? '1' : '0';
        EXPECT_EQ(flags, row.resizable ? "0101010" : "0100010");
        // resizable() must agree with the flag pattern above.
        EXPECT_EQ(spec.resizable(), row.resizable);
        EXPECT_EQ(spec.maxWidth, row.maxWidth);
        EXPECT_EQ(spec.maxHeight, row.maxHeight);
        EXPECT_EQ(spec.minWidth, row.minWidth);
        EXPECT_EQ(spec.minHeight, row.minHeight);
        EXPECT_EQ(spec.fields, row.fields);
        EXPECT_TRUE(spec.pads.empty() && spec.lines.empty() && spec.circles.empty() && spec.texts.empty());
    }
}

}  // namespace
