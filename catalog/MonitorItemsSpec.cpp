/*
 * Fills the monitor catalog once, when it is constructed. Each widget's spec is placed at the slot
 * of its ID. The name-keyed lookup maps are then derived from that vector, so an id and a type
 * name lead to the same spec.
 */
#include "catalog/MonitorItemsSpec.h"

#include "catalog/CatalogIndex.h"

namespace torvex {
namespace {

// Shared field descriptions, copied into each widget that uses them. Only the time span carries a
// unit and a default value.
const ItemFieldSpec readOnlySignal{"Signal", "Signal", "ReadOnlySignal", "", ""};
const ItemFieldSpec writableSignal{"Signal", "Signal", "WritableSignal", "", ""};
const ItemFieldSpec range{"Min/Max", "Min/Max", "Range", "", ""};
const ItemFieldSpec timeSpan{"Time Span", "TimeSpan", "TimeSpan", "s", "1.0"};

// The type name also serves as the short name. Size bounds are left at the spec's defaults;
// callers set them afterwards where needed.
DesignItemSpec widget(const char* typeName, double width, double height, std::string_view flags,
                      std::vector<ItemFieldSpec> fields) {
    DesignItemSpec spec;
    spec.typeName = typeName;
    spec.shortName = typeName;
    spec.width = width;
    spec.height = height;
    spec.flags = catalog_detail::flagsFrom(flags);
    spec.fields = std::move(fields);
    return spec;
}

std::vector<DesignItemSpec> buildEntries() {
    using ID = MonitorItemsSpec;
    // The vector is sized to EntryCount and each entry is assigned by its enum index, so the order
    // of the statements below does not matter.
    std::vector<DesignItemSpec> e(MonitorItemsSpec::EntryCount);
    e[ID::DigitalMeasurement] = widget("DigitalMeasurement", 30, 10, "0100010", {readOnlySignal});
    e[ID::DigitalActuator] = widget("DigitalActuator", 30, 10, "0100010", {writableSignal});
    e[ID::AnalogMeasurement] = widget("AnalogMeasurement", 30, 10, "0100010", {readOnlySignal, range});
    e[ID::AnalogActuator] = widget("AnalogActuator", 30, 10, "0100010", {writableSignal, range});
    // Plot is the only entry given explicit size bounds. They are set through a reference to the
    // stored element, so the catalog keeps them.
    DesignItemSpec& plot = e[ID::Plot] = widget("Plot", 40, 32, "0101010", {readOnlySignal, range, timeSpan});
    plot.maxWidth = 100;
    plot.maxHeight = 100;
    plot.minWidth = 12;
    plot.minHeight = 12;
    return e;
}

}  // namespace

// Members initialise in declaration order, so specs is complete before both maps are derived from
// it. specByName keeps pointers into specs, which is const and never reallocates.
MonitorItemsSpec::MonitorItemsSpec()
    : specs(buildEntries()),
      specByName(catalog_detail::specsByName(specs)),
      idByName(catalog_detail::idsByName<ID>(specs)) {}

}  // namespace torvex
