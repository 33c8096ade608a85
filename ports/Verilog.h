#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ports/Port.h"
#include "ports/VerilogModuleReader.h"

namespace torvex {

// Reads the ports of a Verilog block's module: the module named like the
// file's stem ("counter" for "rtl/counter.v") when the source has one,
// otherwise the first module. Its name, its parameters and each port with
// direction, net type and width, in port-list order.
//
// Bad source never throws. A source without any module is reported on
// standard error ("Module not found in the provided code.") and yields no
// ports. Anything of the port list or the port declarations that cannot be
// read, and any directive that fails on the way, is kept in getErrors() as
// "FILE:LINE: text" (a block drawn without it would be wired wrongly).
class VerilogParser {
public:
    explicit VerilogParser(const std::string& source) : VerilogParser(source, "") {}
    VerilogParser(const std::string& source, const std::string& fileName, IncludeReader includes = {});

    std::string getModuleName() const { return moduleName_; }
    std::vector<Port> getPorts() const { return ports_; }
    std::vector<Port> getInputs() const { return inputs_; }
    std::vector<Port> getOutputs() const { return outputs_; }
    std::vector<Port> getInouts() const { return inouts_; }
    // The parameters whose values are known.
    std::unordered_map<std::string, int64_t> getParameters() const;
    // Problems that make the port list unreliable, in the order found.
    const std::vector<std::string>& getErrors() const { return errors_; }

    // Number of bits of a range text such as "[7:0]" or "[W-1:0]" (brackets
    // included) with the module's parameters: |msb - lsb| + 1, or 1 for a
    // single index. Throws std::invalid_argument ("Cannot evaluate range
    // <text>") for a range that is not a constant or wider than 2^32 bits.
    int64_t evaluateRange(const std::string& range) const;

private:
    std::string moduleName_;
    std::vector<Port> ports_;
    std::vector<Port> inputs_;
    std::vector<Port> outputs_;
    std::vector<Port> inouts_;
    ParameterValues parameters_;
    std::vector<std::string> errors_;
};

}  // namespace torvex
