/*
 * Reads an interface file into a ProjectInterface keyed by signal name, with one readSignal call
 * per "translators" entry. Text that is not YAML gives null, and a missing or empty "translators"
 * gives an interface without signals.
 */
#include "formats/ProjectInterfaceParser.h"

#include "formats/YamlTree.h"

namespace torvex {

namespace {

// All six keys are required. The name is read first so that messages about the other keys name the
// entry, as in "\"translators\" entry 2 (vout)".
ProjectSignal readSignal(const yaml::TreeNode& entry, size_t index) {
    std::string what = "\"translators\" entry " + std::to_string(index + 1);
    if (!entry.isMapping()) throw YAML::RepresentationException(entry.mark, what + " must be a mapping");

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
    std::optional<yaml::TreeNode> document = yaml::loadTree(stream, "an interface file");
    if (!document) return nullptr;

    auto interface = std::make_unique<ProjectInterface>();
    const yaml::TreeNode& root = *document;
    // Only a scalar root is refused here.
    if (root.isScalar()) {
        throw YAML::RepresentationException(root.mark, "an interface file must be a mapping with \"translators\"");
    }
    const yaml::TreeNode* translators = root.find("translators");
    if (!translators) return interface;
    // An empty mapping such as "translators: {}" is let through as no signals, while a mapping
    // with keys throws.
    if (translators->isMapping() && !translators->children.empty()) {
        throw YAML::RepresentationException(translators->mark, "\"translators\" must be a sequence");
    }
    if (!translators->isSequence()) return interface;

    for (size_t i = 0; i < translators->children.size(); ++i) {
        ProjectSignal signal = readSignal(translators->children[i], i);
        interface->signals.try_emplace(signal.name, std::move(signal));  // the first of a name wins
    }
    return interface;
}

}  // namespace torvex
