#include "formats/ProjectInterfaceParser.h"

#include "formats/YamlSupport.h"

namespace torvex {

namespace {

ProjectSignal readSignal(const YAML::Node& entry, size_t index) {
    std::string what = "\"translators\" entry " + std::to_string(index + 1);
    if (!entry.IsMap()) throw YAML::RepresentationException(entry.Mark(), what + " must be a mapping");

    ProjectSignal signal;
    signal.name = yaml::readField<std::string>(entry, "name", what);
    what += " (" + signal.name + ")";
    signal.type = yaml::readField<std::string>(entry, "type", what);
    signal.address = yaml::readField<int32_t>(entry, "address", what);
    signal.defaultValue = yaml::readField<std::string>(entry, "default_value", what);
    signal.w = yaml::readField<bool>(entry, "w", what);
    signal.isPublic = yaml::readField<bool>(entry, "public", what);
    return signal;
}

}  // namespace

std::unique_ptr<Resource> ProjectInterfaceParser::parse(std::ifstream& stream, uint64_t /*size*/) {
    return parseStream(stream);
}

std::unique_ptr<ProjectInterface> ProjectInterfaceParser::parseStream(std::istream& stream) {
    std::optional<YAML::Node> document = yaml::loadDocument(stream);
    if (!document) return nullptr;

    auto interface = std::make_unique<ProjectInterface>();
    const YAML::Node& root = *document;
    if (root.IsScalar()) {
        throw YAML::RepresentationException(root.Mark(), "an interface file must be a mapping with \"translators\"");
    }
    const YAML::Node translators = root["translators"];
    if (!translators.IsDefined()) return interface;  // a missing key gives an invalid node: ask nothing else of it
    if (translators.IsMap() && translators.size() > 0) {
        throw YAML::RepresentationException(translators.Mark(), "\"translators\" must be a sequence");
    }
    if (!translators.IsSequence()) return interface;

    for (size_t i = 0; i < translators.size(); ++i) {
        ProjectSignal signal = readSignal(translators[i], i);
        interface->signals.try_emplace(signal.name, std::move(signal));  // the first of a name wins
    }
    return interface;
}

}  // namespace torvex
