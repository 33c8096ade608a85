#pragma once

#include <complex>
#include <functional>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "catalog/DesignItemFactory.h"
#include "formats/YamlTree.h"
#include "project/Design.h"

// What circuit and monitor files share: a root mapping whose "widgets" is a
// sequence of items, each written
//
//   - type_: Resistor
//     x: 40
//     y: 0
//     attributes:
//       orient: 1.000000+0.000000j
//       Name: R1
//       Resistance: 1.0
namespace torvex::design_file {

// Reads "widgets" (missing or null: no items) into `design`. Each item is
// created by `factory`, placed, given every attribute as text (a null or
// non-scalar value reads as empty text), passed to `complete` and stored with
// Design::addItem; an item that replaces another of the same name is
// reported at WARNING, naming the document (`documentKind` "circuit" and
// `documentName` "main": circuit "main").
// Throws YAML::Exception for a missing or ill-typed key, std::runtime_error
// ("Invalid format for complex number.") for an unreadable "orient", and the
// factory's error for an unknown type.
void readWidgets(const yaml::TreeNode& root, const DesignItemFactory& factory, Design& design,
                 const std::function<void(DesignItem&)>& complete, const char* documentKind,
                 const std::string& documentName);

// The stream's document (see yaml::loadTree), or nothing when it is not
// YAML. Throws YAML::RepresentationException unless the document is a
// mapping or empty; `fileKind` names the file in the message, as does the
// one for an alias, which names the document too ("circuit \"main\"").
std::optional<yaml::TreeNode> loadDocument(std::istream& stream, const char* fileKind, const std::string& documentName);

// The file content: "is_main" first when given, then "widgets" with the items
// ordered by key, the numbers in keys compared by value (Wire#2 before
// Wire#10), so that reading the file again gives every unnamed item its key
// back. No items: "widgets: []".
std::vector<char> writeDocument(const Design& design, std::optional<bool> isMain);

// The same bytes through the YAML library's emitter, many times slower: left
// the rare document with an attribute name too long for "key: value".
std::vector<char> writeDocumentWithEmitter(const Design& design, std::optional<bool> isMain);

// `resource` as the document class a serializer writes; throws
// std::invalid_argument for another class.
template <class T>
const T& documentOf(const Resource& resource, const char* fileKind) {
    const auto* document = dynamic_cast<const T*>(&resource);
    if (!document) {
        throw std::invalid_argument(std::string("the ") + fileKind + " serializer was given a resource of another kind");
    }
    return *document;
}

// "%f+%fj" of the real and imaginary parts (1.000000+0.000000j).
std::string orientationText(std::complex<double> orientation);

// The first "<real>+<imaginary>j" found in `text`, each part an optionally
// signed decimal number; throws std::runtime_error("Invalid format for
// complex number.") when there is none.
std::complex<double> parseOrientation(const std::string& text);

// Shortest text with 17 significant digits (0.1 → 0.10000000000000001,
// 40 → 40); .nan, .inf and -.inf for the special values.
std::string coordinateText(double value);

// Natural order of item keys: digit runs compare by value.
bool keyOrder(const std::string& a, const std::string& b);

}  // namespace torvex::design_file
