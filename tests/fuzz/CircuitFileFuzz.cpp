// A circuit file as the schematic editor (or anyone) left it: any text. See
// DesignRoundTrip.h for what must hold; the sheet's "is_main" flag must come
// back too. User blocks read their sources from a fixed table, so that a
// block's ports are the same on both reads.

#include <map>
#include <stdexcept>

#include "DesignRoundTrip.h"
#include "catalog/CircuitItemFactory.h"
#include "catalog/CircuitItemsSpec.h"
#include "formats/StudioCircuitFile.h"

using namespace torvex;

namespace {

const std::map<std::string, std::string> kSources{
    {"gain.v",
     "module gain(input [31:0] u, output [31:0] y,\n"
     "  input clk, input prop, input phy_clk, input phy_update, input [31:0] dt, input reset);\nendmodule\n"},
    {"pwm.c", "typedef enum { DUTY, CARRIER } AnalogInputs;\ntypedef enum { GATE } DigitalOutputs;\n"},
    {"empty.v", ""},
};

const CircuitItemFactory& factory() {
    static const CircuitItemsSpec catalog;
    static const CircuitItemFactory items(catalog, [](const std::string& path) {
        auto source = kSources.find(path);
        if (source == kSources.end()) throw std::runtime_error("Failed to open file: " + path);
        return source->second;
    });
    return items;
}

}  // namespace

TORVEX_FUZZ_TARGET(circuit_file) {
    fuzz::checkRoundTrip<Circuit>(
        data, size, [](std::istream& stream) { return StudioCircuitParser(factory()).parseStream(stream); },
        [](const Circuit& circuit) { return StudioCircuitSerializer().serialize(circuit); },
        [](const Circuit& before, const Circuit& after) {
            fuzz::check(before.isMain == after.isMain, "the sheet came back with another \"is_main\"");
        });
    return 0;
}
