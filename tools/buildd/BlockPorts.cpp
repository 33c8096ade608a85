/*
 * Lists the pin-bearing ports of a user block by parsing its source text with the Verilog or the C
 * port parser, chosen by the part's type. For a Verilog block it also requires the six clocking
 * ports at the end of the port list and drops them. Any parse error, or a missing clocking tail,
 * becomes a DesignError that starts with the block's name.
 */
#include "BlockPorts.h"

#include <array>

#include "DesignError.h"
#include "ports/CParser.h"
#include "ports/Verilog.h"

namespace torvex::buildd {

namespace {

// How every Verilog block ends; "dt" may carry another name.
constexpr std::array<const char*, 6> kClockingPorts{"clk", "prop", "phy_clk", "phy_update", "", "reset"};

std::vector<Port> verilogPorts(const NetlistPart& block, const std::string& source) {
    VerilogParser parser(source);
    if (!parser.getErrors().empty()) throw DesignError(block.name + ": " + parser.getErrors().front());
    std::vector<Port> ports = parser.getPorts();
    // With fewer than six ports the check fails at once. Otherwise the last six are compared in
    // order, and an empty entry, the dt slot, accepts any name.
    bool clocked = ports.size() >= kClockingPorts.size();
    for (std::size_t i = 0; clocked && i < kClockingPorts.size(); ++i) {
        const std::string& name = ports[ports.size() - kClockingPorts.size() + i].name;
        clocked = !*kClockingPorts[i] || name == kClockingPorts[i];
    }
    if (!clocked) throw DesignError(block.name + ": the module does not end with the clocking ports clk ... reset");
    // Only the clocking ports are dropped; a module such as "pwm(duty, enable, gate, level, clk,
    // prop, phy_clk, phy_update, dt, reset)" keeps its first four.
    ports.resize(ports.size() - kClockingPorts.size());
    return ports;
}

std::vector<Port> cPorts(const NetlistPart& block, const std::string& source) {
    CParser parser(source);
    if (!parser.getErrors().empty()) throw DesignError(block.name + ": " + parser.getErrors().front());
    return parser.getPorts();
}

}  // namespace

std::vector<BlockPort> blockPorts(const NetlistPart& block) {
    auto content = block.attributes.find("Content");
    const std::string source = content == block.attributes.end() ? "" : content->second;
    std::vector<BlockPort> ports;
    // A missing Content attribute is parsed as empty source. Any type other than "Block" goes to
    // the C parser, and width 1 marks a logic signal.
    for (const Port& port : block.type == "Block" ? verilogPorts(block, source) : cPorts(block, source))
        ports.push_back({port.name, port.direction == "input", port.width == 1});
    return ports;
}

}  // namespace torvex::buildd
