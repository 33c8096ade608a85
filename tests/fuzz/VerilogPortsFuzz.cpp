// A user's Verilog block: any text. The parser never throws; every port it
// reports can be drawn and sits in the list of its direction.

#include "FuzzTarget.h"
#include "PortCheck.h"
#include "netlist/Verilog.h"

using namespace torvex;

TORVEX_FUZZ_TARGET(verilog_ports) {
    VerilogParser parser{std::string(fuzz::asText(data, size))};
    fuzz::checkSplit(parser.getPorts(), {parser.getInputs(), parser.getOutputs(), parser.getInouts()});
    if (parser.getModuleName().empty()) {
        fuzz::check(parser.getPorts().empty(), "ports without a module");
    }
    return 0;
}
