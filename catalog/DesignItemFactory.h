#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/DesignItem.h"

namespace torvex {

// Creates items from a catalog. A new item is a copy of its type's entry,
// unrotated at the origin, with every field's default value as attribute.
// An id or type name the catalog does not have throws
// torvex::Error(Status::NotFound) naming it.
class DesignItemFactory {
public:
    virtual ~DesignItemFactory() = default;
    virtual std::unique_ptr<DesignItem> createItem(unsigned int id) const = 0;
    virtual std::unique_ptr<DesignItem> createItem(const std::string& typeName) const = 0;
};

namespace catalog_detail {

// `itemKind` names the catalog in errors ("circuit item", "monitor widget").
std::unique_ptr<DesignItem> newItem(const std::vector<DesignItemSpec>& specs, unsigned int id,
                                    std::string_view itemKind);
std::unique_ptr<DesignItem> newItem(const std::map<std::string, const DesignItemSpec*>& specByName,
                                    const std::string& typeName, std::string_view itemKind);

}  // namespace catalog_detail
}  // namespace torvex
