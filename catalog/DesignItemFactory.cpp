/*
 * Builds new items from a catalog: each newItem overload finds the entry, by index or by exact
 * type name, throws NotFound naming what was asked for when it is absent, and passes it to
 * newItemOf, which copies the entry and seeds the attributes.
 */
#include "catalog/DesignItemFactory.h"

#include "log/Error.h"

namespace torvex::catalog_detail {
namespace {

std::unique_ptr<DesignItem> newItemOf(const DesignItemSpec& spec) {
    auto item = std::make_unique<DesignItem>();
    item->spec = spec;
    // Each field's key gets its default text; if two fields share a key, the later field's default
    // wins.
    for (const ItemFieldSpec& field : spec.fields) item->attributes[field.key] = field.defaultValue;
    return item;
}

}  // namespace

std::unique_ptr<DesignItem> newItem(const std::vector<DesignItemSpec>& specs, unsigned int id,
                                    std::string_view itemKind) {
    if (id >= specs.size()) {
        throw Error(Status::NotFound, "Unknown " + std::string(itemKind) + " id " + std::to_string(id) +
                                          " (ids go from 0 to " + std::to_string(specs.size() - 1) + ")");
    }
    return newItemOf(specs[id]);
}

std::unique_ptr<DesignItem> newItem(const std::map<std::string, const DesignItemSpec*>& specByName,
                                    const std::string& typeName, std::string_view itemKind) {
    auto entry = specByName.find(typeName);
    if (entry == specByName.end())
        throw Error(Status::NotFound, "Unknown " + std::string(itemKind) + " type \"" + typeName + "\"");
    return newItemOf(*entry->second);
}

}  // namespace torvex::catalog_detail
