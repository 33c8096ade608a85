/*
 * Connects circuit files to the shared design-file code. The parser loads the document, reads
 * "is_main" when present and reads the widgets with a completion step. The serializer writes a
 * Circuit back through writeDocument.
 */
#include "formats/StudioCircuitFile.h"

#include "formats/DesignFiles.h"
#include "formats/YamlSupport.h"

namespace torvex {

std::unique_ptr<Resource> StudioCircuitParser::parse(std::ifstream& stream, uint64_t /*size*/) {
    return parseStream(stream);
}

std::unique_ptr<Circuit> StudioCircuitParser::parseStream(std::istream& stream) {
    std::optional<yaml::TreeNode> document = design_file::loadDocument(stream, "circuit", circuitName_);
    if (!document) return nullptr;

    const yaml::TreeNode& root = *document;
    auto circuit = std::make_unique<Circuit>();
    // The Circuit keeps its default when the key is absent; a value that does not convert to a
    // boolean throws.
    if (const yaml::TreeNode* isMain = root.find("is_main")) circuit->isMain = yaml::convert<bool>(*isMain, "\"is_main\"");

    design_file::readWidgets(
        root, factory_, *circuit,
        [this](DesignItem& item) {
            // try_emplace adds an empty "Name" only when the file gave none, so an existing name
            // is kept.
            item.attributes.try_emplace("Name");
            // Empty sheets are passed here, because sheet blocks get their pins only once the
            // project is assembled.
            factory_.updateItemSpec(item, CircuitSheets{});
        },
        "circuit", circuitName_);
    return circuit;
}

std::vector<char> StudioCircuitSerializer::serialize(const Resource& resource) {
    // Throws std::invalid_argument when the resource is not a Circuit.
    const auto& circuit = design_file::documentOf<Circuit>(resource, "circuit");
    return design_file::writeDocument(circuit, circuit.isMain);
}

std::vector<char> StudioCircuitSerializer::serialize() { return serialize(Circuit{}); }

}  // namespace torvex
