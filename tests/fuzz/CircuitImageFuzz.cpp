// A circuit image for the virtual board's solver: "TVXSIM2\n" and any bytes.
// The reader either refuses it naming a line, or the board can run it: a few
// steps never crash, and a singular circuit says so.

#include <stdexcept>
#include <string>

#include "FuzzTarget.h"
#include "sim/CircuitDesign.h"

using namespace torvex;

TORVEX_FUZZ_TARGET(circuit_image) {
    const std::string image = "TVXSIM2\n" + std::string(fuzz::asText(data, size));
    std::unique_ptr<sim::CircuitDesign> design;
    try {
        design = std::make_unique<sim::CircuitDesign>(
            std::span(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
    } catch (const std::invalid_argument& e) {
        const std::string what = e.what();
        fuzz::check(what.rfind("line ", 0) == 0 || what.rfind("more than", 0) == 0, "a refusal without its line: " + what);
        return 0;
    }
    std::vector<uint32_t> registers(0x10000, 0);
    design->boot(registers);
    for (int step = 0; step < 8; ++step) {
        if (design->step(100)) continue;
        fuzz::check(!design->fault().empty(), "a fault without a reason");
        break;
    }
    return 0;
}
