#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "netlist/Port.h"

namespace torvex {

// Reads the ports of the first module of a Verilog source: its name, its
// header parameters and each declared port with direction, net type and
// width. Nothing beyond the module header is checked.
//
// Bad source never throws. Problems go to standard error ("Module not found
// in the provided code.", "Unmatched declaration: ..."); a declaration that is
// not understood is skipped. A port whose width cannot be worked out is left
// out and its problem ("Cannot evaluate range [N:0] of port d") is kept in
// getErrors(), because a block drawn without it would be wired wrongly.
class VerilogParser {
public:
    explicit VerilogParser(const std::string& source);

    std::string getModuleName() const { return moduleName_; }
    std::vector<Port> getPorts() const { return ports_; }
    std::vector<Port> getInputs() const { return inputs_; }
    std::vector<Port> getOutputs() const { return outputs_; }
    std::vector<Port> getInouts() const { return inouts_; }
    const std::unordered_map<std::string, int32_t>& getParameters() const { return parameters_; }
    // Problems that make the port list unreliable, in the order found.
    const std::vector<std::string>& getErrors() const { return errors_; }

    // Number of bits of a range text such as "[7:0]" or "[W-1:0]" (brackets
    // included): |msb - lsb| + 1, or 1 without a ":". Bounds are 32-bit
    // integer expressions of numbers, header parameters and + - * /, worked
    // strictly left to right; one that divides by zero or leaves the 32-bit
    // range counts as 0. Throws std::invalid_argument
    // ("Cannot evaluate range [<text>]") for anything else.
    int64_t evaluateRange(const std::string& range) const;

private:
    void parseParameters(std::string_view text);
    void parsePorts(std::string_view text);
    void parseDeclaration(const std::string& declaration);
    void addPort(Port port);
    void reportError(std::string message);

    std::string moduleName_;
    std::vector<Port> ports_;
    std::vector<Port> inputs_;
    std::vector<Port> outputs_;
    std::vector<Port> inouts_;
    std::unordered_map<std::string, int32_t> parameters_;
    std::vector<std::string> errors_;
};

}  // namespace torvex
