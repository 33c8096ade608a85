#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/CircuitItemFactory.h"
#include "catalog/MonitorItemFactory.h"
#include "project/ResourceParser.h"
#include "project/ResourceSerializer.h"

namespace torvex {

// What a reader of one resource file may need.
struct ParserContext {
    const CircuitItemFactory& circuitItemFactory;
    const MonitorItemFactory& monitorItemFactory;
    std::string resourceName;  // names the document in messages
};

// The reader and writer of one resource kind.
struct ResourceFormat {
    std::string_view kind;
    std::unique_ptr<ResourceParser> (*makeParser)(const ParserContext& context);
    std::unique_ptr<ResourceSerializer> (*makeSerializer)();  // null: this library only reads the kind
};

// Every resource kind of a project, in loading order.
extern const std::array<ResourceFormat, 5> kResourceFormats;

// The entry of `kind`, or null for a kind this library does not know.
const ResourceFormat* findResourceFormat(std::string_view kind);

}  // namespace torvex
