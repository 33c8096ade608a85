#pragma once

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "catalog/CircuitItemFactory.h"
#include "project/Circuit.h"
#include "project/ResourceParser.h"
#include "project/ResourceSerializer.h"

namespace torvex {

// Reads a circuit file (one schematic sheet):
//
//   is_main: true
//   widgets:
//     - type_: Resistor
//       x: 40
//       y: 0
//       attributes:
//         orient: 1.000000+0.000000j
//         Name: R1
//         Resistance: 1.0
//
// Items are created by the factory and have their spec updated (wire length,
// block ports; sheets get their pins only once the project is assembled).
// Every item gets a "Name" attribute (empty when the file has none). Text
// that is not YAML gives an empty result (logged); a missing or ill-typed
// key, an unknown item type or an "orient" without a complex number throws.
class StudioCircuitParser : public ResourceParser {
public:
    // `circuitName` only names the circuit in messages.
    explicit StudioCircuitParser(const CircuitItemFactory& factory, std::string circuitName = {})
        : factory_(factory), circuitName_(std::move(circuitName)) {}

    std::unique_ptr<Resource> parse(std::ifstream& stream, uint64_t size) override;

    // The same, for any input stream.
    std::unique_ptr<Circuit> parseStream(std::istream& stream);

private:
    const CircuitItemFactory& factory_;
    std::string circuitName_;
};

// Writes a circuit file: positions with 17 significant digits, orientations
// with six decimals, items in key order, attributes by name after "orient".
class StudioCircuitSerializer : public ResourceSerializer {
public:
    std::vector<char> serialize(const Resource& resource) override;
    std::vector<char> serialize() override;  // "is_main: false\nwidgets: []"
};

}  // namespace torvex
