#pragma once

#include <string>
#include <vector>

#include "ports/Port.h"

namespace torvex {

// Reads the ports of a C block, declared as enumerations named after the
// four port kinds:
//   typedef enum { SPEED, TORQUE } AnalogInputs;    // 32-bit inputs
//   typedef enum { ENABLE } DigitalInputs;          // 1-bit inputs
//   typedef enum { DUTY } AnalogOutputs;            // 32-bit outputs
//   typedef enum { FAULT } DigitalOutputs;          // 1-bit outputs
// Each enumerator is a port; an explicit value (SPEED = 0) is not. The enum
// may carry a tag and attributes; other enumerations are ignored, and so are
// enumerations in a false #if section. Never throws for bad source; a source
// without port enumerations is reported on standard error and yields no
// ports. A port enumeration that cannot be read (an enumerator made by a
// macro, an #if this reader cannot decide) and a broken source (an unclosed
// comment or #if) are kept in getErrors() as "FILE:LINE: text".
class CParser {
public:
    explicit CParser(const std::string& source) : CParser(source, "") {}
    CParser(const std::string& source, const std::string& fileName);

    std::vector<Port> getPorts() const { return ports_; }
    std::vector<Port> getInputs() const { return inputs_; }
    std::vector<Port> getOutputs() const { return outputs_; }
    const std::vector<std::string>& getErrors() const { return errors_; }

private:
    std::vector<Port> ports_;
    std::vector<Port> inputs_;
    std::vector<Port> outputs_;
    std::vector<std::string> errors_;
};

}  // namespace torvex
