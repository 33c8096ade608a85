/*
 * Tests reading and writing a YAML dashboard of widgets, each with a type, a position and an
 * attribute map. The fixture builds a MonitorItemFactory over a MonitorItemsSpec catalog, and its
 * parse helper runs StudioMonitorParser over in-memory text. The tests cover widget keys, sizing
 * and orientation, the failures reading can throw or report, and a round trip through
 * StudioMonitorSerializer.
 */
#include "formats/StudioMonitorFile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "catalog/MonitorItemsSpec.h"
#include "project/Circuit.h"
#include "support/LogCapture.h"
#include "support/ThrowsContaining.h"

using torvex::Monitor;
using torvex::MonitorItem;
using torvex::StudioMonitorParser;
using torvex::StudioMonitorSerializer;

namespace {

std::string text(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class StudioMonitorFileTest : public ::testing::Test {
protected:
    std::unique_ptr<Monitor> parse(const std::string& yaml) {
        std::istringstream stream(yaml);
        return StudioMonitorParser(factory, "dashboard").parseStream(stream);
    }

    // Declared before factory so that it is constructed first, since factory is built from it.
    torvex::MonitorItemsSpec catalog;
    torvex::MonitorItemFactory factory{catalog};
};

TEST_F(StudioMonitorFileTest, ReadsWidgetsAndSizesResizableOnes) {
    torvex::test::LogCapture capture(torvex::LogLevel::DEBUG);
    // Items are keyed by type plus a per-type count starting at 1, so the two plots become Plot#1
    // and Plot#2.
    auto monitor = parse(
        "is_main: true\n"  // not part of a monitor file: ignored
        "widgets:\n"
        "  - type_: Plot\n"
        "    x: 10\n"
        "    y: 20\n"
        "    attributes: {orient: 1.000000+0.000000j, Signal: vout, dim_x: 100, dim_y: 50abc}\n"
        "  - type_: Plot\n"
        "    x: 10\n"
        "    y: 80\n"
        "    attributes: {orient: 1.000000+0.000000j, dim_x: 101, dim_y: 11.9}\n"
        "  - type_: AnalogMeasurement\n"
        "    x: 60\n"
        "    y: 20\n"
        "    attributes: {orient: 0.000000+1.000000j, Signal: iL, Min/Max: '-5,5', dim_x: 20}\n");
    ASSERT_NE(monitor, nullptr);
    ASSERT_EQ(monitor->items.size(), 3u);
    const MonitorItem& sized = monitor->items.at("Plot#1");
    // A dim_y of 50abc still gives a height of 50.
    EXPECT_EQ(sized.spec.width, 100);
    EXPECT_EQ(sized.spec.height, 50);
    EXPECT_EQ(sized.attributes.at("TimeSpan"), "1.0") << "catalog defaults stay unless the file sets them";
    EXPECT_FALSE(sized.attributes.contains("Name")) << "widgets have no name of their own";
    const MonitorItem& outOfBounds = monitor->items.at("Plot#2");
    // A requested width of 101 and height of 11.9 are not applied, and 40 by 32 remains.
    EXPECT_EQ(outOfBounds.spec.width, 40);
    EXPECT_EQ(outOfBounds.spec.height, 32);
    const MonitorItem& fixed = monitor->items.at("AnalogMeasurement#1");
    // AnalogMeasurement ignores its dim_x of 20 and keeps a width of 30.
    EXPECT_EQ(fixed.spec.width, 30);
    EXPECT_EQ(fixed.orientation, std::complex<double>(0, 1));
    EXPECT_EQ(fixed.attributes.at("Min/Max"), "-5,5");
    // Reading these widgets must leave the capture empty.
    EXPECT_EQ(capture.text(), "");

    // An empty list, an empty document and a key with no value each give an empty monitor rather
    // than null.
    for (const char* empty : {"widgets: []\n", "", "widgets:\n"}) {
        auto nothing = parse(empty);
        ASSERT_NE(nothing, nullptr) << empty;
        EXPECT_TRUE(nothing->items.empty()) << empty;
    }
}

TEST_F(StudioMonitorFileTest, FailuresAreThoseOfCircuitFiles) {
    EXPECT_TRUE(torvex::test::throwsContaining<std::exception>(
        [&] { parse("widgets: [{type_: Resistor, x: 0, y: 0, attributes: {orient: 1+0j}}]"); },
        "Unknown monitor widget type \"Resistor\""));
    EXPECT_TRUE(torvex::test::throwsContaining<std::runtime_error>(
        [&] { parse("widgets: [{type_: Plot, x: 0, y: 0, attributes: {orient: '1j'}}]"); },
        "Invalid format for complex number."));
    // Unknown types and malformed orientations throw, while text that is not valid YAML gives null
    // and an error line.
    torvex::test::LogCapture capture(torvex::LogLevel::ERROR);
    EXPECT_EQ(parse("widgets: [{\n"), nullptr);
    EXPECT_TRUE(capture.hasLineStarting("ERROR", "Parsing error: "));
}

TEST_F(StudioMonitorFileTest, WrittenMonitorsReadBackTheSame) {
    Monitor original;
    // Values such as 0.1 * 3 and 1e6 + i must come back exactly after writing and reading for the
    // equality below to hold.
    for (int i = 0; i < 11; ++i) {
        std::unique_ptr<MonitorItem> plot = factory.createItem("Plot");
        plot->x = 0.1 * i;
        plot->y = 1e6 + i;
        plot->attributes["Signal"] = "v" + std::to_string(i);
        plot->attributes["dim_x"] = std::to_string(20 + i);
        // Applies dim_x to the size now, so the original matches the size the parser derives when
        // it reads the file back.
        torvex::applyRequestedSize(*plot);
        original.addItem(std::move(*plot));
    }
    std::unique_ptr<MonitorItem> actuator = factory.createItem("DigitalActuator");
    actuator->orientation = {0, -1};
    original.addItem(std::move(*actuator));

    StudioMonitorSerializer serializer;
    const std::vector<char> written = serializer.serialize(original);
    EXPECT_EQ(text(written).find("is_main"), std::string::npos);
    auto reread = parse(text(written));
    ASSERT_NE(reread, nullptr) << text(written);
    EXPECT_EQ(reread->items.size(), original.items.size());
    for (const auto& [key, widget] : original.items) {
        ASSERT_TRUE(reread->items.contains(key)) << key;
        MonitorItem back = reread->items.at(key);
        // Reread items carry an orient attribute that the originals lack. Erasing it must remove
        // exactly one entry before the rest compares equal.
        EXPECT_EQ(back.attributes.erase("orient"), 1u);
        EXPECT_EQ(back, widget) << key << "\n" << text(written);
    }
    // Writing the reread monitor must give identical bytes. With no argument the serializer writes
    // an empty list, and a Circuit is refused.
    EXPECT_EQ(serializer.serialize(*reread), written);
    EXPECT_EQ(text(serializer.serialize()), "widgets: []");
    EXPECT_THROW(serializer.serialize(torvex::Circuit()), std::invalid_argument);
}

}  // namespace
