#pragma once

#include <memory>
#include <string>

#include "catalog/DesignItemFactory.h"
#include "catalog/MonitorItemsSpec.h"

namespace torvex {

// Creates monitor widgets from the monitor catalog (not owned).
class MonitorItemFactory : public DesignItemFactory {
public:
    explicit MonitorItemFactory(const MonitorItemsSpec& catalog) : catalog_(catalog) {}

    std::unique_ptr<DesignItem> createItem(unsigned int id) const override;
    std::unique_ptr<DesignItem> createItem(const std::string& typeName) const override;

    const MonitorItemsSpec& catalog() const { return catalog_; }

private:
    const MonitorItemsSpec& catalog_;
};

// Sizes a resizable widget from its "dim_x" and "dim_y" attributes. Each
// dimension is taken only within its inclusive [min, max] bounds; otherwise,
// and for widgets that are not resizable, the size stays.
void applyRequestedSize(MonitorItem& widget);

}  // namespace torvex
