#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// Connection kinds of a pad (written as "pin_type" in the netlist).
struct PinType {
    static constexpr int32_t Terminal = 0;       // component terminal, analog signal, 32-bit block output
    static constexpr int32_t AnalogInput = 1;    // 32-bit block input
    static constexpr int32_t DigitalInput = 2;   // gate, switch gate, 1-bit block input, digital input port
    static constexpr int32_t DigitalOutput = 3;  // gate and latch outputs, comparator, 1-bit block output
    static constexpr int32_t WireEnd = 4;
    static constexpr int32_t NetConnector = 5;   // net label, hierarchical pin, pin of a hierarchical sheet
};

// A connection point of an item, relative to the item's origin before the
// item is rotated. Its index in the item type's pad list is its pin number.
struct DesignItemPad {
    double x = 0;
    double y = 0;
    int32_t pinType = PinType::Terminal;
    std::string name{};  // empty for catalog pads; block ports and sheet pins carry their name

    friend bool operator==(const DesignItemPad&, const DesignItemPad&) = default;
};

// Symbol graphics, in the same item-local units as pads.
struct DesignItemReprLine {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;

    friend bool operator==(const DesignItemReprLine&, const DesignItemReprLine&) = default;
};

struct DesignItemReprCircle {
    double x = 0;
    double y = 0;
    double radius = 0;
    double startAngle = 0;  // degrees
    double spanAngle = 0;   // degrees; 360 is a full circle

    friend bool operator==(const DesignItemReprCircle&, const DesignItemReprCircle&) = default;
};

struct DesignItemReprText {
    double x = 0;
    double y = 0;
    std::string text;

    friend bool operator==(const DesignItemReprText&, const DesignItemReprText&) = default;
};

// One editable attribute of an item type. `key` names the attribute in the
// item's attribute table and in files; `defaultValue` is a new item's value.
struct ItemFieldSpec {
    std::string label;  // caption for the user
    std::string key;
    std::string type;   // parameter kind ("Resistance") or editor type ("ItemName", "FileName", ...)
    std::string unit;   // with parentheses ("(Ohm)"); may be empty
    std::string defaultValue;

    friend bool operator==(const ItemFieldSpec&, const ItemFieldSpec&) = default;
};

// One item type: identity, pads, symbol, size and fields. Items carry a
// private copy, which the item factory may rewrite (wires, sheets, blocks).
struct DesignItemSpec {
    static constexpr std::size_t FlagCount = 7;
    static constexpr std::size_t ResizableFlag = 3;

    std::vector<DesignItemPad> pads;
    std::string shortName;
    std::string typeName;
    std::string displayName;  // palette caption; empty for structural items
    std::string category;     // palette group; empty for structural items
    std::vector<DesignItemReprLine> lines;
    std::vector<DesignItemReprCircle> circles;
    std::vector<DesignItemReprText> texts;
    double width = 0;
    double height = 0;
    double maxWidth = 0;   // bounds of a resizable widget
    double maxHeight = 0;
    double minWidth = 0;
    double minHeight = 0;
    double extraX = 0;  // carried unchanged
    double extraY = 0;
    std::vector<ItemFieldSpec> fields;
    std::string valueField;  // key of the field shown next to the symbol; empty if none
    // Display flags for the schematic editor; only `resizable` means
    // anything here. The others are stored and copied unchanged.
    std::array<bool, FlagCount> flags{true, true, false, false, false, true, false};

    bool resizable() const { return flags[ResizableFlag]; }

    friend bool operator==(const DesignItemSpec&, const DesignItemSpec&) = default;
};

}  // namespace torvex
