#pragma once

#include <complex>
#include <functional>
#include <string>

#include <yaml-cpp/yaml.h>

#include "catalog/DesignItemFactory.h"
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
// reported at WARNING, naming `documentLabel` (such as circuit "main").
// Throws YAML::Exception for a missing or ill-typed key, std::runtime_error
// ("Invalid format for complex number.") for an unreadable "orient", and the
// factory's error for an unknown type.
void readWidgets(const YAML::Node& root, const DesignItemFactory& factory, Design& design,
                 const std::function<void(DesignItem&)>& complete, const std::string& documentLabel);

// Throws YAML::RepresentationException unless the document is a mapping (or
// empty); `fileKind` names the file in the message.
void requireMapping(const YAML::Node& root, const char* fileKind);

// Writes the "widgets" key and its items: ordered by key, with the numbers in
// keys compared by value (Wire#2 before Wire#10), so that reading the file
// again gives every unnamed item its key back. No items: "widgets: []".
void writeWidgets(YAML::Emitter& out, const Design& design);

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
