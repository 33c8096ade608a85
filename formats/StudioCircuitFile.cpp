#include "formats/StudioCircuitFile.h"

#include <stdexcept>

#include "formats/DesignFiles.h"
#include "formats/YamlSupport.h"

namespace torvex {

std::unique_ptr<Resource> StudioCircuitParser::parse(std::ifstream& stream, uint64_t /*size*/) {
    return parseStream(stream);
}

std::unique_ptr<Circuit> StudioCircuitParser::parseStream(std::istream& stream) {
    std::optional<YAML::Node> document = yaml::loadDocument(stream);
    if (!document) return nullptr;

    const YAML::Node& root = *document;
    design_file::requireMapping(root, "circuit");
    auto circuit = std::make_unique<Circuit>();
    const YAML::Node isMain = root["is_main"];
    if (isMain.IsDefined()) circuit->isMain = yaml::convert<bool>(isMain, "\"is_main\"");

    design_file::readWidgets(
        root, factory_, *circuit,
        [this](DesignItem& item) {
            item.attributes.try_emplace("Name");
            factory_.updateItemSpec(item, CircuitSheets{});
        },
        circuitName_.empty() ? std::string("a circuit") : "circuit \"" + circuitName_ + "\"");
    return circuit;
}

std::vector<char> StudioCircuitSerializer::serialize(const Resource& resource) {
    const auto* circuit = dynamic_cast<const Circuit*>(&resource);
    if (!circuit) throw std::invalid_argument("the circuit serializer was given a resource of another kind");

    YAML::Emitter out;
    out << YAML::BeginMap;
    out << YAML::Key << "is_main" << YAML::Value << circuit->isMain;
    design_file::writeWidgets(out, *circuit);
    out << YAML::EndMap;
    if (!out.good()) throw std::runtime_error("could not write the circuit: " + out.GetLastError());
    return yaml::bytesOf(out);
}

std::vector<char> StudioCircuitSerializer::serialize() { return serialize(Circuit{}); }

}  // namespace torvex
