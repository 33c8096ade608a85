/*
 * Ties each resource kind to the functions that make its parser and serializer. The circuit and
 * monitor parsers take their item factory and the resource name from the ParserContext; the other
 * parsers ignore the context.
 */
#include "formats/ResourceFormats.h"

#include <algorithm>

#include "formats/StudioCircuitFile.h"
#include "formats/StudioLogParser.h"
#include "formats/StudioMonitorFile.h"
#include "formats/StudioSignalTableFiles.h"
#include "project/ResourceKinds.h"

namespace torvex {

namespace {

// Ignores the context, for formats whose parser needs nothing from it.
template <class T>
std::unique_ptr<ResourceParser> plainParser(const ParserContext&) {
    return std::make_unique<T>();
}

template <class T>
std::unique_ptr<ResourceSerializer> serializer() {
    return std::make_unique<T>();
}

std::unique_ptr<ResourceParser> circuitParser(const ParserContext& context) {
    return std::make_unique<StudioCircuitParser>(context.circuitItemFactory, context.resourceName);
}

std::unique_ptr<ResourceParser> monitorParser(const ParserContext& context) {
    return std::make_unique<StudioMonitorParser>(context.monitorItemFactory, context.resourceName);
}

}  // namespace

// The log kind is only read, so its serializer maker is null and callers must check it before
// calling.
constexpr std::array<ResourceFormat, 5> kResourceFormats{{
    {"circuit", circuitParser, serializer<StudioCircuitSerializer>},
    {"configuration", plainParser<StudioConfigurationParser>, serializer<StudioConfigurationSerializer>},
    {"monitor", monitorParser, serializer<StudioMonitorSerializer>},
    {"logsetup", plainParser<StudioLogSetupParser>, serializer<StudioLogSetupSerializer>},
    {"log", plainParser<StudioLogParser>, nullptr},
}};

// A compile-time check that these kinds equal kResourceKinds element by element, in the same
// order, so adding a kind to one list but not the other fails to build.
static_assert(std::ranges::equal(kResourceFormats, kResourceKinds, {}, &ResourceFormat::kind),
              "the formats must list the resource kinds in loading order");

// A linear search over five entries; the returned pointer refers into the static table and stays
// valid for the whole program.
const ResourceFormat* findResourceFormat(std::string_view kind) {
    auto format = std::ranges::find(kResourceFormats, kind, &ResourceFormat::kind);
    return format == kResourceFormats.end() ? nullptr : &*format;
}

}  // namespace torvex
