/*
 * Reads and writes monitor files through the shared design_file helpers with the kind "monitor".
 * parse forwards to parseStream, which loads the document and fills a new Monitor with widgets
 * made by the catalog factory.
 */
#include "formats/StudioMonitorFile.h"

#include "formats/DesignFiles.h"

namespace torvex {

std::unique_ptr<Resource> StudioMonitorParser::parse(std::ifstream& stream, uint64_t /*size*/) {
    return parseStream(stream);
}

std::unique_ptr<Monitor> StudioMonitorParser::parseStream(std::istream& stream) {
    std::optional<yaml::TreeNode> document = design_file::loadDocument(stream, "monitor", monitorName_);
    if (!document) return nullptr;

    auto monitor = std::make_unique<Monitor>();
    design_file::readWidgets(*document, factory_, *monitor, applyRequestedSize, "monitor", monitorName_);
    return monitor;
}

std::vector<char> StudioMonitorSerializer::serialize(const Resource& resource) {
    return design_file::writeDocument(design_file::documentOf<Monitor>(resource, "monitor"), std::nullopt);
}

// The no-argument form writes a default-constructed Monitor.
std::vector<char> StudioMonitorSerializer::serialize() { return serialize(Monitor{}); }

}  // namespace torvex
