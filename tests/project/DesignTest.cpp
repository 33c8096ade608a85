/*
 * Tests how Circuit keys its items: by the "Name" attribute when it is non-empty, otherwise by the
 * type name, '#' and a number. One test walks a fixed sequence of inserts and checks the keys, the
 * replaced flag and the final map. Another compares keyFor and addItem with keyByScan over random
 * inserts and erasures. The last checks that a copied Circuit is independent of its source.
 */
#include "project/Design.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "project/Circuit.h"
#include "project/Monitor.h"

using torvex::Circuit;
using torvex::DesignItem;

namespace {

// A missing name leaves no "Name" attribute, while an empty one stores "". Both count as unnamed.
DesignItem makeItem(const std::string& type, std::optional<std::string> name, double x = 0) {
    DesignItem item;
    item.spec.typeName = type;
    item.x = x;
    if (name) item.attributes["Name"] = *name;
    return item;
}

TEST(DesignTest, ItemsAreKeyedByNameAndUnnamedItemsAreNumberedPerType) {
    struct Step {
        std::string type;
        std::optional<std::string> name;
        std::string expectedKey;
        bool expectedReplaced;
    };
    // The second unnamed wire counts two unnamed wires, finds "Wire#2" taken by the named resistor
    // and steps on to Wire#3. Naming an item "Wire#1" later takes that key and pushes the unnamed
    // wire there to the next free key, Wire#4.
    const Step steps[] = {
        {"Ground", std::nullopt, "Ground#1", false},
        {"Wire", "", "Wire#1", false},
        {"Ground", "", "Ground#2", false},
        {"Resistor", "R1", "R1", false},
        {"Resistor", "Wire#2", "Wire#2", false},  // a user name that looks like a generated key
        {"Wire", std::nullopt, "Wire#3", false},
        {"Capacitor", "R1", "R1", true},
        {"Ground", std::nullopt, "Ground#3", false},
        {"Inductor", "Wire#1", "Wire#1", false},  // the unnamed wire there moves on, it is not lost
    };
    Circuit circuit;
    double x = 0;
    for (const Step& step : steps) {
        // Starting from the wrong answer shows that addItem writes the flag on every call.
        bool replaced = !step.expectedReplaced;
        EXPECT_EQ(circuit.addItem(makeItem(step.type, step.name, ++x), &replaced), step.expectedKey);
        EXPECT_EQ(replaced, step.expectedReplaced) << step.expectedKey;
    }

    std::vector<std::string> keys;
    for (const auto& [key, item] : circuit.items) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Ground#1", "Ground#2", "Ground#3", "R1", "Wire#1", "Wire#2", "Wire#3",
                                              "Wire#4"}));
    EXPECT_EQ(circuit.items.at("Wire#1").spec.typeName, "Inductor");
    EXPECT_EQ(circuit.items.at("Wire#4").x, 2) << "the first unnamed wire, moved to the next free key";
    EXPECT_EQ(circuit.items.at("R1").spec.typeName, "Capacitor") << "the later item of a name wins";
    EXPECT_FALSE(circuit.items.at("Ground#1").attributes.contains("Name")) << "the stored item is left as read";
    EXPECT_EQ(circuit.items.at("Ground#2").attributes.at("Name"), "");
}

// The numbering as first written: count the unnamed items under the type's
// prefix, then step past keys that named items took.
std::string keyByScan(const std::map<std::string, DesignItem>& items, const DesignItem& item) {
    const std::string& name = torvex::Design::nameOf(item);
    if (!name.empty()) return name;
    const std::string prefix = item.spec.typeName + "#";
    size_t unnamed = 0;
    // lower_bound on the ordered map finds the first key at or after the prefix. The loop ends at
    // the first key that does not start with it.
    for (auto it = items.lower_bound(prefix); it != items.end() && it->first.starts_with(prefix); ++it) {
        if (torvex::Design::nameOf(it->second).empty()) ++unnamed;
    }
    std::string key;
    // The empty body is intended: k rises until prefix + k is a free key.
    for (size_t k = unnamed + 1; items.contains(key = prefix + std::to_string(k)); ++k) {
    }
    return key;
}

TEST(DesignTest, KeysMatchCountingTheItemsOnEveryInsert) {
    // Names that collide with generated keys, a type whose name holds '#',
    // and items erased behind the design's back.
    const std::vector<std::string> types = {"Wire", "Ground", "A", "A#B"};
    const std::vector<std::optional<std::string>> names = {std::nullopt, "", "", "R1",  "Wire#2", "Wire#3",
                                                           "A#B#1",      "A#2", "Ground#1", "Wire#10"};
    // A fixed seed keeps the sequence, and so any failure, reproducible.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        Circuit circuit;
        for (int step = 0; step < 300; ++step) {
            // About one step in 40 erases a random item straight from the map. Afterwards the
            // count of unnamed items no longer matches the numbers in use.
            if (!circuit.items.empty() && random() % 40 == 0) {
                auto victim = circuit.items.begin();
                std::advance(victim, random() % circuit.items.size());
                circuit.items.erase(victim);
                continue;
            }
            DesignItem item = makeItem(types[random() % types.size()], names[random() % names.size()], step);
            const std::string expected = keyByScan(circuit.items, item);
            ASSERT_EQ(circuit.keyFor(item), expected) << "round " << round << ", step " << step;
            ASSERT_EQ(circuit.addItem(std::move(item)), expected) << "round " << round << ", step " << step;
        }
    }
}

TEST(DesignTest, CopiesAreDeepAndIndependent) {
    Circuit original;
    original.path = torvex::ResourcePath({"projects", "p", "circuit", "main"}, "/work", "yml");
    original.isMain = true;
    original.addItem(makeItem("Resistor", "R1", 40));

    // Copying must duplicate the items map, so edits to the copy leave the original's x and
    // attributes as they were.
    Circuit copy = original;
    copy.items.at("R1").x = 99;
    copy.items.at("R1").attributes["Resistance"] = "2.0";
    EXPECT_EQ(copy.path, original.path);
    EXPECT_TRUE(copy.isMain);
    EXPECT_EQ(original.items.at("R1").x, 40);
    EXPECT_FALSE(original.items.at("R1").attributes.contains("Resistance"));

    torvex::Monitor monitor;
    // Monitor numbers unnamed items in the same way.
    monitor.addItem(makeItem("Plot", std::nullopt));
    EXPECT_TRUE(monitor.items.contains("Plot#1"));
}

}  // namespace
