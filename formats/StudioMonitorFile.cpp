#include "formats/StudioMonitorFile.h"

#include <stdexcept>

#include "formats/DesignFiles.h"
#include "formats/YamlSupport.h"

namespace torvex {

std::unique_ptr<Resource> StudioMonitorParser::parse(std::ifstream& stream, uint64_t /*size*/) {
    return parseStream(stream);
}

std::unique_ptr<Monitor> StudioMonitorParser::parseStream(std::istream& stream) {
    std::optional<YAML::Node> document = yaml::loadDocument(stream);
    if (!document) return nullptr;

    const YAML::Node& root = *document;
    design_file::requireMapping(root, "monitor");
    auto monitor = std::make_unique<Monitor>();
    design_file::readWidgets(root, factory_, *monitor, applyRequestedSize,
                             monitorName_.empty() ? std::string("a monitor") : "monitor \"" + monitorName_ + "\"");
    return monitor;
}

std::vector<char> StudioMonitorSerializer::serialize(const Resource& resource) {
    const auto* monitor = dynamic_cast<const Monitor*>(&resource);
    if (!monitor) throw std::invalid_argument("the monitor serializer was given a resource of another kind");

    YAML::Emitter out;
    out << YAML::BeginMap;
    design_file::writeWidgets(out, *monitor);
    out << YAML::EndMap;
    if (!out.good()) throw std::runtime_error("could not write the monitor: " + out.GetLastError());
    return yaml::bytesOf(out);
}

std::vector<char> StudioMonitorSerializer::serialize() { return serialize(Monitor{}); }

}  // namespace torvex
