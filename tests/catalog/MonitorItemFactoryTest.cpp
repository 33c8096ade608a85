/*
 * Tests MonitorItemFactory over a MonitorItemsSpec catalog. Widgets are created by type name or by
 * numeric id, and unknown ones are rejected with a torvex::Error that carries NotFound and a
 * readable message. applyRequestedSize takes the dim_x and dim_y attributes as the widget's size
 * only when the widget is resizable and each value lies within its spec's bounds.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalog/MonitorItemFactory.h"
#include "log/Error.h"

using torvex::MonitorItemFactory;
using torvex::MonitorItemsSpec;

namespace {

class MonitorItemFactoryTest : public ::testing::Test {
protected:
    MonitorItemsSpec catalog;
    // The catalog is declared before the factory, so it is constructed first and already exists
    // when the factory receives it.
    MonitorItemFactory factory{catalog};
};

TEST_F(MonitorItemFactoryTest, CreatesWidgetsByNameAndIdWithDefaultAttributes) {
    auto plot = factory.createItem("Plot");
    // The same widget made by name and by id must compare equal.
    EXPECT_EQ(*plot, *factory.createItem(MonitorItemsSpec::Plot));
    EXPECT_EQ(plot->spec, *catalog.specByName.at("Plot"));
    // Each field contributes its key with its default value, so only TimeSpan starts non-empty.
    const torvex::ItemAttributes expected{{"Signal", ""}, {"Min/Max", ""}, {"TimeSpan", "1.0"}};
    EXPECT_EQ(plot->attributes, expected);
    EXPECT_EQ(plot->orientation, std::complex<double>(1, 0));
}

TEST_F(MonitorItemFactoryTest, UnknownTypeOrIdIsRejectedByName) {
    try {
        factory.createItem("Resistor");
        ADD_FAILURE() << "a circuit type made a widget";
    } catch (const torvex::Error& e) {
        EXPECT_EQ(e.status(), torvex::Status::NotFound);
        EXPECT_STREQ(e.what(), "Unknown monitor widget type \"Resistor\"");
    }
    try {
        // The catalog holds five ids, 0 to 4, so 5 is the first id past the end.
        factory.createItem(5u);
        ADD_FAILURE() << "id 5 made a widget";
    } catch (const torvex::Error& e) {
        EXPECT_STREQ(e.what(), "Unknown monitor widget id 5 (ids go from 0 to 4)");
    }
}

TEST_F(MonitorItemFactoryTest, ResizableWidgetTakesRequestedSizeWithinItsBounds) {
    struct Case {
        const char* type;
        const char* dimX;  // nullptr: attribute absent
        const char* dimY;
        double width, height;
    };
    // Each dimension is judged on its own. "80" lies within 12..100 and is taken, while "200" is
    // over 100, so the height keeps its default of 32. Values just outside the bounds, absent
    // values or unparsable ones keep the default 40×32. A widget that is not resizable keeps 30×10
    // even when both values are valid.
    const Case cases[] = {
        {"Plot", "80", "200", 80, 32},
        {"Plot", "12", "100", 12, 100},  // bounds are inclusive
        {"Plot", "11.9", "100.1", 40, 32},
        {"Plot", nullptr, "50", 40, 50},
        {"Plot", "wide", "", 40, 32},
        {"DigitalMeasurement", "20", "20", 30, 10},  // not resizable
    };
    for (const Case& c : cases) {
        auto widget = factory.createItem(c.type);
        if (c.dimX) widget->attributes["dim_x"] = c.dimX;
        if (c.dimY) widget->attributes["dim_y"] = c.dimY;
        torvex::applyRequestedSize(*widget);
        EXPECT_EQ(widget->spec.width, c.width) << c.type << " " << (c.dimX ? c.dimX : "-");
        EXPECT_EQ(widget->spec.height, c.height) << c.type << " " << (c.dimY ? c.dimY : "-");
    }
}

}  // namespace
