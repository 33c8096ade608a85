#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <yaml-cpp/yaml.h>

// A YAML document read with libyaml's event parser into a plain tree: many
// times faster than the YAML::Node graph for large files. Conversions and
// errors follow yaml::convert and yaml::readField (YamlSupport.h), so a
// reader reads the same values and reports the same faults either way.
namespace torvex::yaml {

struct TreeNode {
    enum class Kind { Null, Scalar, Sequence, Mapping };

    Kind kind = Kind::Null;
    std::string text;  // a scalar's text
    // A sequence's items, or a mapping's keys and values in turn.
    std::vector<TreeNode> children;
    YAML::Mark mark;

    bool isMapping() const { return kind == Kind::Mapping; }
    bool isSequence() const { return kind == Kind::Sequence; }
    bool isScalar() const { return kind == Kind::Scalar; }
    bool isNull() const { return kind == Kind::Null; }

    // The value of the first key that reads as `key`; null for none or when
    // this is no mapping.
    const TreeNode* find(std::string_view key) const;
};

// The stream's first document; empty (logged) when it is not YAML, as
// yaml::loadDocument. An alias is refused: it throws
// YAML::RepresentationException naming `documentName`.
std::optional<TreeNode> loadTree(std::istream& stream, const std::string& documentName);

template <class T>
T convert(const TreeNode& node, const std::string& what);

template <class T>
T readField(const TreeNode& mapping, const char* key, const std::string& what);

extern template std::string convert<std::string>(const TreeNode&, const std::string&);
extern template int32_t convert<int32_t>(const TreeNode&, const std::string&);
extern template bool convert<bool>(const TreeNode&, const std::string&);
extern template double convert<double>(const TreeNode&, const std::string&);
extern template std::string readField<std::string>(const TreeNode&, const char*, const std::string&);
extern template int32_t readField<int32_t>(const TreeNode&, const char*, const std::string&);
extern template bool readField<bool>(const TreeNode&, const char*, const std::string&);
extern template double readField<double>(const TreeNode&, const char*, const std::string&);

}  // namespace torvex::yaml
