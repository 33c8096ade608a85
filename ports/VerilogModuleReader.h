#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/ConstantExpression.h"
#include "ports/Port.h"
#include "ports/VerilogPreprocessor.h"

namespace torvex {

// The interface of one Verilog module: its ports in port-list order with
// direction, type and width, its parameters (those with a known value), and
// every problem that makes the port list unreliable, as "FILE:LINE: text".
struct VerilogModule {
    std::string name;
    std::vector<Port> ports;
    ParameterValues parameters;
    std::vector<std::string> errors;
};

// Reads the modules of a Verilog-2005 source one after the other: the
// header (ANSI or not), and from the body the port, net and parameter
// declarations at module level; everything else is skipped. Ports whose
// direction or width cannot be worked out are errors of their module.
class VerilogModuleReader {
public:
    VerilogModuleReader(std::string_view source, std::string fileName, IncludeReader includes);

    // The next module, or nullopt at the end of the source. With
    // `onlyNamed`, a module of another name is passed over quickly and
    // comes back with its name only; problems met on the way stay outside
    // errors.
    std::optional<VerilogModule> next(std::string_view onlyNamed = {});

    // Problems outside every module (such as a missing `include file) found so far.
    std::vector<std::string> takeOutsideErrors() { return std::exchange(outsideErrors_, {}); }

private:
    void skipModule();

    VerilogPreprocessor tokens_;
    std::optional<Token> carried_;  // a "module" that ended the previous module too early
    std::vector<std::string> outsideErrors_;
};

}  // namespace torvex
