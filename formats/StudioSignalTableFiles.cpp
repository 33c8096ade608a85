#include "formats/StudioSignalTableFiles.h"

#include <algorithm>

#include "formats/YamlSupport.h"

namespace torvex {

namespace {

// The emitter writes some texts with control characters plain, where a
// reader no longer sees them: a value ending in a carriage return came back
// without it. Escaped in double quotes, every character survives.
void writeText(YAML::Emitter& out, const std::string& text) {
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (control) out << YAML::DoubleQuoted;
    out << text;
}

// Readers take a key written "key: value" only up to 1024 characters, and
// escaping may make one byte four; a longer key is written "? key".
constexpr size_t kLongestPlainKeyBytes = 250;

}  // namespace

bool readSignalTable(std::istream& stream, SignalTable& table) {
    std::optional<YAML::Node> document = yaml::loadDocument(stream);
    if (!document) return false;

    const YAML::Node& root = *document;
    if (root.IsScalar()) {
        throw YAML::RepresentationException(root.Mark(), "a signal table file must be a mapping with \"signals\"");
    }
    const YAML::Node signals = root["signals"];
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
    if (table.signals.empty()) out << YAML::Flow;
    out << YAML::BeginMap;
    for (const auto& [name, value] : table.signals) {
        out << YAML::Key;
        if (name.size() > kLongestPlainKeyBytes) out << YAML::LongKey;
        writeText(out, name);
        out << YAML::Value;
        writeText(out, value);
    }
    out << YAML::EndMap << YAML::EndMap;
    if (!out.good()) throw std::runtime_error("could not write the signal table: " + out.GetLastError());
    return yaml::bytesOf(out);
}

}  // namespace torvex
