// A user's Verilog block: any text. The parser never throws; every port it
// reports can be drawn and sits in the list of its direction.
//
// It never loses a declared port silently either: the text is also placed
// inside a port list between two known ports, and then the block either
// has both of them, first and last, or an error. The text is kept from
// what can legitimately hide a port (macros, strings, escaped names, ";"
// ending the header and then the module).

#include "FuzzTarget.h"
#include "PortCheck.h"
#include "ports/Verilog.h"

using namespace torvex;

namespace {

void checkParser(const VerilogParser& parser) {
    fuzz::checkSplit(parser.getPorts(), {parser.getInputs(), parser.getOutputs(), parser.getInouts()});
    if (parser.getModuleName().empty()) fuzz::check(parser.getPorts().empty(), "ports without a module");
}

}  // namespace

TORVEX_FUZZ_TARGET(verilog_ports) {
    const std::string_view text = fuzz::asText(data, size);
    checkParser(VerilogParser{std::string(text)});

    if (text.find_first_of("`\\\";") != std::string_view::npos) return 0;
    const std::string source = "module fz(input known_a,\n" + std::string(text) + "\n, output known_z);\nendmodule\n";
    VerilogParser parser(source, "fz.v");
    checkParser(parser);
    if (!parser.getErrors().empty()) return 0;
    const std::vector<Port> ports = parser.getPorts();
    fuzz::check(!ports.empty() && ports.front().name == "known_a" && ports.back().name == "known_z",
                "a declared port was lost without an error");
    return 0;
}
