#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "ports/VerilogPreprocessor.h"

namespace torvex {

// The value of a Verilog constant expression, kept in at most 64 bits with
// the width and signedness the language gives it ("4'd15 + 4'd1" is 0).
// A value that cannot be worked out (a string, a real, a function call, an
// unknown name, a division by zero) carries the reason instead; it is an
// error only where a port width needs it.
struct ConstantValue {
    int64_t value = 0;
    int width = 32;
    bool isSigned = true;
    std::string problem;  // empty when the value is known

    bool known() const { return problem.empty(); }
    static ConstantValue unknown(std::string why) { return {0, 32, true, std::move(why)}; }
};

using ParameterValues = std::unordered_map<std::string, ConstantValue>;

// Source the reader cannot follow at `token`; the message says what was expected.
class VerilogSyntaxError : public std::runtime_error {
public:
    VerilogSyntaxError(const Token& token, const std::string& message) : std::runtime_error(message), token(token) {}
    Token token;
};

// Reads one constant expression from `tokens` with Verilog's operators and
// precedence: ?:, || && | ^ & == != === !== < <= > >= << >> <<< >>>, + -,
// * / %, **, unary + - ! ~ and reductions, parentheses, sized and based
// literals, parameter names, $clog2, $signed and $unsigned. Stops before
// the first token that cannot continue the expression. Throws
// VerilogSyntaxError when no expression starts here.
ConstantValue readConstantExpression(TokenSource& tokens, const ParameterValues& parameters);

// The bits of a "[msb:lsb]" range: |msb - lsb| + 1; nullopt beyond 2^32.
std::optional<int64_t> rangeWidth(const ConstantValue& msb, const ConstantValue& lsb);

// `value` brought to `width` bits (at most 64) of the given signedness.
ConstantValue resized(ConstantValue value, int width, bool isSigned);

}  // namespace torvex
