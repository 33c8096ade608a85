/*
 * Builds monitor widgets by id or type name from the monitor catalog it was given. It also clamps
 * a resizable widget's size to its spec's bounds from the widget's requested-size attributes.
 */
#include "catalog/MonitorItemFactory.h"

namespace torvex {

// Looks the id up in the catalog's spec vector; the text names the item kind for the shared
// helper.
std::unique_ptr<DesignItem> MonitorItemFactory::createItem(unsigned int id) const {
    return catalog_detail::newItem(catalog_.specs, id, "monitor widget");
}

std::unique_ptr<DesignItem> MonitorItemFactory::createItem(const std::string& typeName) const {
    return catalog_detail::newItem(catalog_.specByName, typeName, "monitor widget");
}

void applyRequestedSize(MonitorItem& widget) {
    DesignItemSpec& spec = widget.spec;
    if (!spec.resizable()) return;
    // The spec's current size is passed as the fallback, so a missing attribute is read back as
    // the size the widget already has.
    double width = torvex_algo::getDoubleConfig(widget.attributes, "dim_x", spec.width);
    double height = torvex_algo::getDoubleConfig(widget.attributes, "dim_y", spec.height);
    // Each axis is checked on its own. Example: the plot's bounds are 12..100, so dim_x 150 with
    // dim_y 50 keeps the width at 40 and sets the height to 50.
    if (width >= spec.minWidth && width <= spec.maxWidth) spec.width = width;
    if (height >= spec.minHeight && height <= spec.maxHeight) spec.height = height;
}

}  // namespace torvex
