#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

// Helpers shared by the YAML file formats.
namespace torvex::yaml {

// A stream that failed before parsing is logged ("Error with stream state
// before parsing.") and rewound, so a reused stream is read from the start.
void recoverStream(std::istream& stream);

// Recovers the stream, then loads it as one YAML document. A syntax error
// logs "Parsing error: " with the parser's text (line, column, what), any
// other YAML error "General YAML Exception: ", a document with an alias
// (*name) "YAML aliases are not allowed in project files" (all at ERROR);
// each gives no document.
std::optional<YAML::Node> loadDocument(std::istream& stream);

// Converts a scalar node to T with the YAML library's rules: text as written
// (a null node reads as "null"), integers with base detection (0x hex,
// leading 0 octal), booleans y/n, yes/no, true/false, on/off in lower,
// capitalised or upper case. A node that does not convert throws
// YAML::RepresentationException naming `what` and, for a scalar, its text.
template <class T>
T convert(const YAML::Node& node, const std::string& what);

// convert() of mapping[key]; a missing key throws
// YAML::RepresentationException naming `what` and the key.
template <class T>
T readField(const YAML::Node& mapping, const char* key, const std::string& what);

// Writes `text` as a scalar that reads back unchanged: double-quoted and
// escaped when it holds control characters (the emitter writes some of them
// plain, where a reader no longer sees them: a trailing carriage return was
// lost).
void writeText(YAML::Emitter& out, const std::string& text);

// Readers take a key written "key: value" only up to 1024 characters, and
// escaping may make one byte four.
inline constexpr size_t kLongestPlainKeyBytes = 250;

// Writes `text` as a mapping key (as writeText); one longer than
// kLongestPlainKeyBytes is written as an explicit key, "? key".
void writeKey(YAML::Emitter& out, const std::string& text);

// Throws what readField throws for a missing key: YAML::RepresentationException
// at `mark` naming `what` and the key.
[[noreturn]] void throwMissingField(const YAML::Mark& mark, const char* key, const std::string& what);

// The emitted text as file content (no terminating NUL).
std::vector<char> bytesOf(const YAML::Emitter& emitter);

extern template std::string convert<std::string>(const YAML::Node&, const std::string&);
extern template int32_t convert<int32_t>(const YAML::Node&, const std::string&);
extern template bool convert<bool>(const YAML::Node&, const std::string&);
extern template double convert<double>(const YAML::Node&, const std::string&);
extern template std::string readField<std::string>(const YAML::Node&, const char*, const std::string&);
extern template int32_t readField<int32_t>(const YAML::Node&, const char*, const std::string&);
extern template bool readField<bool>(const YAML::Node&, const char*, const std::string&);
extern template double readField<double>(const YAML::Node&, const char*, const std::string&);

}  // namespace torvex::yaml
