/*
 * Converts signal tables to and from YAML. readSignalTable loads one document with
 * yaml::loadDocument and copies each "signals" entry into the table as text. writeSignalTable
 * emits the same shape back, one key and value per entry.
 */
#include "formats/StudioSignalTableFiles.h"

#include "formats/YamlSupport.h"

namespace torvex {

bool readSignalTable(std::istream& stream, SignalTable& table) {
    std::optional<YAML::Node> document = yaml::loadDocument(stream);
    if (!document) return false;

    const YAML::Node& root = *document;
    if (root.IsScalar()) {
        throw YAML::RepresentationException(root.Mark(), "a signal table file must be a mapping with \"signals\"");
    }
    const YAML::Node signals = root["signals"];
    // Entries are added to what the table already holds, and a key read twice keeps its later
    // value.
    if (!signals.IsDefined() || signals.IsNull()) return true;
    if (!signals.IsMap()) throw YAML::RepresentationException(signals.Mark(), "\"signals\" must be a mapping");

    for (const auto& entry : signals) {
        std::string name = yaml::convert<std::string>(entry.first, "a signal name");
        table.signals[name] = yaml::convert<std::string>(entry.second, "the value of signal \"" + name + "\"");
    }
    return true;
}

std::vector<char> writeSignalTable(const SignalTable& table) {
    YAML::Emitter out;
    out << YAML::BeginMap << YAML::Key << "signals" << YAML::Value;
    // Flow style makes an empty table come out as "{}" instead of an empty block.
    if (table.signals.empty()) out << YAML::Flow;
    out << YAML::BeginMap;
    for (const auto& [name, value] : table.signals) {
        yaml::writeKey(out, name);
        out << YAML::Value;
        yaml::writeText(out, value);
    }
    out << YAML::EndMap << YAML::EndMap;
    // A failed emitter throws instead of returning partial text.
    if (!out.good()) throw std::runtime_error("could not write the signal table: " + out.GetLastError());
    return yaml::bytesOf(out);
}

}  // namespace torvex
