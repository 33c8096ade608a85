// A user's C block: any text. The parser never throws; every port it reports
// is an input or output of width 32 (analog) or 1 (digital), in the list of
// its direction.

#include "FuzzTarget.h"
#include "PortCheck.h"
#include "netlist/CParser.h"

using namespace torvex;

TORVEX_FUZZ_TARGET(c_ports) {
    CParser parser{std::string(fuzz::asText(data, size))};
    fuzz::checkSplit(parser.getPorts(), {parser.getInputs(), parser.getOutputs()});
    for (const Port& port : parser.getPorts()) {
        fuzz::check(port.direction != "inout" && (port.width == 32 || port.width == 1) && port.type.empty(),
                    "a C port unlike any enumeration kind: " + port.name);
    }
    return 0;
}
