// A monitor file as the schematic editor (or anyone) left it: any text. See
// DesignRoundTrip.h for what must hold; a resizable widget's size, taken from
// its "dim_x" and "dim_y" attributes, is part of the item compared.

#include "DesignRoundTrip.h"
#include "catalog/MonitorItemFactory.h"
#include "catalog/MonitorItemsSpec.h"
#include "formats/StudioMonitorFile.h"

using namespace torvex;

namespace {

const MonitorItemFactory& factory() {
    static const MonitorItemsSpec catalog;
    static const MonitorItemFactory widgets(catalog);
    return widgets;
}

}  // namespace

TORVEX_FUZZ_TARGET(monitor_file) {
    fuzz::checkRoundTrip<Monitor>(
        data, size, [](std::istream& stream) { return StudioMonitorParser(factory()).parseStream(stream); },
        [](const Monitor& monitor) { return StudioMonitorSerializer().serialize(monitor); },
        [](const Monitor&, const Monitor&) {});
    return 0;
}
