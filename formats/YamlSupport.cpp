/*
 * Common YAML helpers for the file formats. loadDocument rewinds a failed stream and reads the
 * rest as text. A first event-only pass refuses any alias before the node graph is built. convert
 * and readField read typed values and turn conversion failures into RepresentationException with a
 * readable message. writeText and writeKey choose styles that make written text read back
 * unchanged.
 */
#include "formats/YamlSupport.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include <yaml-cpp/eventhandler.h>

#include "log/Logger.h"

namespace torvex::yaml {

namespace {

// Fills the "must be" part of a conversion message; only the four instantiated types have one.
template <class T>
const char* expectation();
template <>
const char* expectation<std::string>() { return "a scalar"; }
template <>
const char* expectation<int32_t>() { return "a 32-bit integer"; }
template <>
const char* expectation<bool>() { return "a boolean (true/false, yes/no, on/off, y/n)"; }
template <>
const char* expectation<double>() { return "a number"; }

// Names the node in a message: a scalar by its quoted text, other nodes by kind, with null and
// undefined nodes both "nothing".
std::string describe(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Scalar: return "\"" + node.Scalar() + "\"";
        case YAML::NodeType::Sequence: return "a sequence";
        case YAML::NodeType::Map: return "a mapping";
        default: return "nothing";
    }
}

// Walks a document's events only to find an alias: one anchor referenced
// many times multiplies what every later reader copies out of it.
class AliasFinder : public YAML::EventHandler {
public:
    bool found = false;

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override { found = true; }
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}
};

// The text is parsed once here and again by YAML::Load; a syntax error thrown here reaches
// loadDocument's handlers just as one from Load would.
bool holdsAlias(const std::string& text) {
    std::istringstream in(text);
    YAML::Parser parser(in);
    AliasFinder finder;
    // Only the first document is loaded; the parser can also report empty
    // documents forever on some broken texts, so it is not asked for more.
    parser.HandleNextDocument(finder);
    return finder.found;
}

}  // namespace

void writeText(YAML::Emitter& out, const std::string& text) {
    // Bytes below 0x20 and 0x7F count as control; UTF-8 bytes at 0x80 and above do not. Example:
    // "end\r" holds 0x0D and is written double-quoted, while "abc" stays plain.
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (control) out << YAML::DoubleQuoted;
    out << text;
}

void writeKey(YAML::Emitter& out, const std::string& text) {
    out << YAML::Key;
    // The limit counts bytes, so a 251-byte key is written explicit and a 250-byte one stays "key:
    // value".
    if (text.size() > kLongestPlainKeyBytes) out << YAML::LongKey;
    writeText(out, text);
}

void recoverStream(std::istream& stream) {
    if (!stream.fail()) return;  // fail() covers badbit too
    log << LogLevel::ERROR << "Error with stream state before parsing." << std::endl;
    // The flags are cleared first because seekg does nothing while failbit is set.
    stream.clear();
    stream.seekg(0, std::ios::beg);
}

std::optional<YAML::Node> loadDocument(std::istream& stream) {
    recoverStream(stream);
    try {
        // Reads from the current position to the end; only a failed stream is rewound first.
        const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        if (holdsAlias(text)) {
            log << LogLevel::ERROR << "YAML aliases are not allowed in project files" << std::endl;
            return std::nullopt;
        }
        return YAML::Load(text);
    } catch (const YAML::ParserException& e) {
        log << LogLevel::ERROR << "Parsing error: " << e.what() << std::endl;
    } catch (const YAML::Exception&) {
        log << LogLevel::ERROR << "General YAML Exception: " << std::endl;
    }
    return std::nullopt;
}

template <class T>
T convert(const YAML::Node& node, const std::string& what) {
    try {
        // Only BadConversion is translated, and the new exception keeps the node's mark. Example:
        // scalar "abc" as int32_t with what "x" throws "x must be a 32-bit integer, not \"abc\"".
        return node.as<T>();
    } catch (const YAML::BadConversion&) {
        throw YAML::RepresentationException(node.Mark(),
                                            what + " must be " + expectation<T>() + ", not " + describe(node));
    }
}

template <class T>
T readField(const YAML::Node& mapping, const char* key, const std::string& what) {
    const YAML::Node value = mapping[key];
    // A key that is present with a null value is defined and goes on to convert; only an absent
    // key is missing.
    if (!value.IsDefined()) throwMissingField(mapping.Mark(), key, what);
    return convert<T>(value, what + ": \"" + key + "\"");
}

void throwMissingField(const YAML::Mark& mark, const char* key, const std::string& what) {
    throw YAML::RepresentationException(mark, what + " has no \"" + key + "\"");
}

std::vector<char> bytesOf(const YAML::Emitter& emitter) {
    return std::vector<char>(emitter.c_str(), emitter.c_str() + emitter.size());
}

template std::string convert<std::string>(const YAML::Node&, const std::string&);
template int32_t convert<int32_t>(const YAML::Node&, const std::string&);
template bool convert<bool>(const YAML::Node&, const std::string&);
template double convert<double>(const YAML::Node&, const std::string&);
template std::string readField<std::string>(const YAML::Node&, const char*, const std::string&);
template int32_t readField<int32_t>(const YAML::Node&, const char*, const std::string&);
template bool readField<bool>(const YAML::Node&, const char*, const std::string&);
template double readField<double>(const YAML::Node&, const char*, const std::string&);

}  // namespace torvex::yaml
