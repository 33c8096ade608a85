/*
 * Evaluates one Verilog constant expression from a token stream, carrying each intermediate result
 * as a ConstantValue with a value, a width and a signedness. ExpressionReader parses by precedence
 * climbing: conditional calls binary, binary calls unary, and unary calls primary, all pulling
 * from one shared TokenSource and looking names up in the parameter map. The free helpers do the
 * arithmetic, and make truncates each result with wrap. A value that cannot be computed travels as
 * an unknown value carrying a reason; the reader still consumes its tokens so the parse stays in
 * step. Source it cannot follow raises VerilogSyntaxError.
 */
#include "ports/ConstantExpression.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

namespace torvex {
namespace {

// Truncates to `width` bits and, for a signed value, copies the top bit into all higher bits. For
// example, width 4 with bits 0xF gives -1 when signed and 15 when unsigned. A width of 64 or more
// returns early, which keeps the shift below 64.
int64_t wrap(uint64_t bits, int width, bool isSigned) {
    if (width >= 64) return static_cast<int64_t>(bits);
    uint64_t mask = (uint64_t{1} << width) - 1;
    bits &= mask;
    if (isSigned && ((bits >> (width - 1)) & 1)) bits |= ~mask;
    return static_cast<int64_t>(bits);
}

// Builds a known value whose `value` is already normalized to its width and signedness.
ConstantValue make(uint64_t bits, int width, bool isSigned) { return {wrap(bits, width, isSigned), width, isSigned, {}}; }
// Logical, comparison and reduction results are one bit wide and unsigned.
ConstantValue boolean(bool b) { return {b ? 1 : 0, 1, false, {}}; }

// The operand's bits as the unsigned number of its own width.
uint64_t unsignedBits(const ConstantValue& v) { return static_cast<uint64_t>(wrap(static_cast<uint64_t>(v.value), v.width, false)); }

// Pairs an operator's text with its precedence; a higher number binds tighter.
struct BinaryOperator {
    std::string_view text;
    int precedence;
};

// Levels run from 1 for || up to 10 for *. The / and % operators (10) and ** (11) are given their
// levels in precedenceOf instead.
constexpr std::array<BinaryOperator, 22> BinaryOperators = {{
    {"||", 1}, {"&&", 2}, {"|", 3},   {"^", 4},   {"^~", 4},  {"~^", 4},  {"&", 5},  {"==", 6},
    {"!=", 6}, {"===", 6}, {"!==", 6}, {"<", 7},   {"<=", 7},  {">", 7},   {">=", 7}, {"<<", 8},
    {">>", 8}, {"<<<", 8}, {">>>", 8}, {"+", 9},   {"-", 9},   {"*", 10},
}};

// A result of 0 means the token cannot continue an expression. Because binary never asks for less
// than 1, a 0 ends its loop, which is how ?, :, ) and non-operators stop a binary chain.
int precedenceOf(const Token& token) {
    if (token.kind != TokenKind::Operator) return 0;
    if (token.text == "/" || token.text == "%") return 10;
    if (token.text == "**") return 11;
    for (const BinaryOperator& op : BinaryOperators)
        if (op.text == token.text) return op.precedence;
    return 0;
}

// Square-and-multiply, wrapping modulo 2^64; make truncates afterwards. For 3**5: exponent 5 is
// odd, so result is 3 and base becomes 9; exponent 2 makes base 81; exponent 1 gives result
// 3*81=243.
uint64_t power(uint64_t base, uint64_t exponent) {
    uint64_t result = 1;
    for (; exponent; exponent >>= 1, base *= base)
        if (exponent & 1) result *= base;
    return result;
}

// The divisor is tested through its normalized value, so a zero of any width or signedness gives
// an unknown instead of a trap. Unsigned division uses each operand's own-width bits. For example,
// a 4-bit signed -1 divided by an unsigned 2 is taken as 15/2=7.
ConstantValue divide(std::string_view op, const ConstantValue& a, const ConstantValue& b, int width, bool isSigned) {
    if (b.value == 0) return ConstantValue::unknown("division by zero");
    bool remainder = op == "%";
    if (!isSigned) {
        uint64_t x = unsignedBits(a), y = unsignedBits(b);
        return make(remainder ? x % y : x / y, width, false);
    }
    // INT64_MIN / -1 overflows in C++, so it is handled here: the quotient wraps back to INT64_MIN
    // and the remainder is 0.
    if (a.value == std::numeric_limits<int64_t>::min() && b.value == -1) return make(remainder ? 0 : a.value, width, true);
    // C++ truncates toward zero and gives the remainder the dividend's sign: -7/2 is -3 and -7%2
    // is -1.
    return make(static_cast<uint64_t>(remainder ? a.value % b.value : a.value / b.value), width, true);
}

// The result takes the base's width and signedness; the exponent only supplies a count.
ConstantValue raise(const ConstantValue& a, const ConstantValue& b) {
    if (b.isSigned && b.value < 0) {  // only 1 and -1 survive a negative exponent
        // Zero to a negative power has no integer value.
        if (a.value == 0) return ConstantValue::unknown("zero to a negative power");
        // Tests the exponent's low bit: -1 to an odd power stays -1, to an even power it becomes
        // 1, and 1 stays 1. For example, -1 ** -3 gives -1.
        if (a.value == 1 || (a.isSigned && a.value == -1)) return make(static_cast<uint64_t>((b.value & 1) ? a.value : 1), a.width, a.isSigned);
        // Any other base has a magnitude above 1, so its reciprocal truncates to 0.
        return make(0, a.width, a.isSigned);
    }
    return make(power(static_cast<uint64_t>(a.value), unsignedBits(b)), a.width, a.isSigned);
}

// The result keeps the left operand's width and signedness; the shift amount is the right
// operand's unsigned bits.
ConstantValue shift(std::string_view op, const ConstantValue& a, const ConstantValue& b) {
    uint64_t amount = unsignedBits(b);
    // Shifting by 64 or more is undefined in C++, so such a shift yields 0. Left shifts are the
    // same for the logical and arithmetic forms.
    if (op == "<<" || op == "<<<") return make(amount >= 64 ? 0 : static_cast<uint64_t>(a.value) << amount, a.width, a.isSigned);
    // a.value is already sign-extended, so an arithmetic right shift, capped at 63, fills with
    // sign bits. For example, an 8-bit signed -128 >>> 2 gives -32.
    if (op == ">>>" && a.isSigned) return make(static_cast<uint64_t>(a.value >> std::min<uint64_t>(amount, 63)), a.width, true);
    // A logical shift, or >>> on an unsigned value, moves the own-width bits and fills with zeros.
    // For example, an 8-bit signed -128 >> 2 shifts 128 and gives 32.
    return make(amount >= 64 ? 0 : unsignedBits(a) >> amount, a.width, a.isSigned);
}

// A signed comparison uses the sign-extended values. Otherwise both sides are compared as unsigned
// own-width bits, so a 4-bit signed -1 compares as 15 against an unsigned 1.
ConstantValue compare(std::string_view op, const ConstantValue& a, const ConstantValue& b, bool isSigned) {
    auto result = [&](auto x, auto y) {
        if (op == "==" || op == "===") return x == y;
        if (op == "!=" || op == "!==") return x != y;
        if (op == "<") return x < y;
        if (op == "<=") return x <= y;
        if (op == ">") return x > y;
        // Only >= reaches this line, because apply passes nothing but comparison operators here.
        return x >= y;
    };
    return boolean(isSigned ? result(a.value, b.value) : result(unsignedBits(a), unsignedBits(b)));
}

ConstantValue apply(std::string_view op, const ConstantValue& a, const ConstantValue& b) {
    // One known operand can decide the result even when the other is unknown: 0 && unknown is 0,
    // and nonzero || unknown is 1.
    if (op == "&&" || op == "||") {
        if (op == "&&" && ((a.known() && a.value == 0) || (b.known() && b.value == 0))) return boolean(false);
        if (op == "||" && ((a.known() && a.value != 0) || (b.known() && b.value != 0))) return boolean(true);
    }
    // Otherwise the first unknown operand's reason is passed on.
    if (!a.known()) return a;
    if (!b.known()) return b;
    if (op == "&&") return boolean(a.value && b.value);
    if (op == "||") return boolean(a.value || b.value);
    if (op == "**") return raise(a, b);
    if (op == "<<" || op == ">>" || op == "<<<" || op == ">>>") return shift(op, a, b);
    // The result is as wide as the wider operand and signed only when both operands are. For
    // example, 4'sd7 + 8'd1 is 8 bits and unsigned.
    int width = std::max(a.width, b.width);
    bool isSigned = a.isSigned && b.isSigned;
    // Catches ==, !=, ===, !==, <= and >=. Shifts, && and || never get here because they return
    // above, and ^~ and ~^ fail the test.
    if (op.size() >= 2 && (op[1] == '=' || op[0] == '<' || op[0] == '>')) return compare(op, a, b, isSigned);
    if (op == "<" || op == ">") return compare(op, a, b, isSigned);
    // Unsigned operands are zero-extended from their own widths; signed ones are already
    // sign-extended. So 4'hF + 8'd1 gives 16 at 8 bits, while 4'sb1111 + 8'sd1 gives 0.
    uint64_t x = isSigned ? static_cast<uint64_t>(a.value) : unsignedBits(a);
    uint64_t y = isSigned ? static_cast<uint64_t>(b.value) : unsignedBits(b);
    if (op == "+") return make(x + y, width, isSigned);
    if (op == "-") return make(x - y, width, isSigned);
    if (op == "*") return make(x * y, width, isSigned);
    if (op == "/" || op == "%") return divide(op, a, b, width, isSigned);
    if (op == "&") return make(x & y, width, isSigned);
    if (op == "|") return make(x | y, width, isSigned);
    if (op == "^") return make(x ^ y, width, isSigned);
    return make(~(x ^ y), width, isSigned);  // ^~ and ~^
}

// Unary operators keep the operand's width and signedness, except ! and the reductions, which give
// one bit.
ConstantValue applyUnary(std::string_view op, const ConstantValue& a) {
    if (!a.known()) return a;
    uint64_t bits = unsignedBits(a);
    // A mask of `width` ones, used by the & and ~& reductions.
    uint64_t all = a.width >= 64 ? ~uint64_t{0} : (uint64_t{1} << a.width) - 1;
    if (op == "+") return a;
    // The result wraps to the operand's width, so -(4'd1) gives 15.
    if (op == "-") return make(0 - static_cast<uint64_t>(a.value), a.width, a.isSigned);
    if (op == "~") return make(~static_cast<uint64_t>(a.value), a.width, a.isSigned);
    if (op == "!") return boolean(a.value == 0);
    // The & reduction is true when every bit is set, | when any bit is set, and ^ when the count
    // of ones is odd. For example, ^ of 4'b1011 is 1.
    bool reduced = op == "&" || op == "~&" ? bits == all : op == "|" || op == "~|" ? bits != 0 : (std::popcount(bits) & 1) != 0;
    // The plain ~ was handled above, so a leading ~ here means ~&, ~| or ~^. Those, and ^~, invert
    // the reduction.
    return boolean(op[0] == '~' || op == "^~" ? !reduced : reduced);
}

// & | ^ count as unary only where an operand is expected; after an operand, binary takes them as
// binary operators.
bool isUnaryOperator(const Token& token) {
    if (token.kind != TokenKind::Operator) return false;
    for (std::string_view op : {"+", "-", "!", "~", "&", "|", "^", "~&", "~|", "~^", "^~"})
        if (token.text == op) return true;
    return false;
}

// Skips underscores. Sets tooBig when another digit could exceed 2^64-1; the test assumes the
// worst digit, 9. The result is reinterpreted as int64, so a value above INT64_MAX comes back
// negative, and number() rejects it.
int64_t decimal(std::string_view digits, bool& tooBig) {
    uint64_t value = 0;
    for (char c : digits) {
        if (c == '_') continue;
        if (value > (std::numeric_limits<uint64_t>::max() - 9) / 10) tooBig = true;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return static_cast<int64_t>(value);
}

// A recursive-descent reader. Each method consumes the tokens of its construct and looks at most
// one token ahead with peek. It holds references, so the token source and the parameter map must
// outlive it.
class ExpressionReader {
public:
    ExpressionReader(TokenSource& tokens, const ParameterValues& parameters)
        : tokens_(tokens), parameters_(parameters) {}

    // The conditional is the lowest level and is right-associative, since both branches recurse
    // here. Both branches are always parsed, even when the condition is known, so their tokens are
    // consumed.
    ConstantValue conditional() {
        ConstantValue condition = binary(1);
        if (!tokens_.peek().isOp("?")) return condition;
        tokens_.next();
        ConstantValue whenTrue = conditional();
        expect(":");
        ConstantValue whenFalse = conditional();
        if (!condition.known()) return condition;
        ConstantValue chosen = condition.value ? whenTrue : whenFalse;
        if (!chosen.known()) return chosen;
        const ConstantValue& other = condition.value ? whenFalse : whenTrue;
        // The result is signed only if the chosen branch is signed and the other branch is signed
        // or unknown.
        bool isSigned = chosen.isSigned && (other.isSigned || !other.known());
        // The result is as wide as the wider branch. For example, 1 ? 4'd1 : 8'd2 gives 1 at 8
        // bits, unsigned.
        return resized(chosen, std::max(whenTrue.width, whenFalse.width), isSigned);
    }

private:
    // Precedence climbing: the right operand is read with a minimum one level higher, which makes
    // equal-level operators left-associative. For example, 8-2-1 is (8-2)-1=5.
    ConstantValue binary(int minimum) {
        ConstantValue left = unary();
        while (true) {
            int precedence = precedenceOf(tokens_.peek());
            if (precedence < minimum) return left;
            std::string op(tokens_.next().text);
            ConstantValue right = binary(precedence + 1);
            left = apply(op, left, right);
        }
    }

    // Prefix operators nest from the right, so -~x applies ~ first.
    ConstantValue unary() {
        if (isUnaryOperator(tokens_.peek())) {
            std::string op(tokens_.next().text);
            return applyUnary(op, unary());
        }
        return primary();
    }

    ConstantValue primary() {
        Token token = tokens_.next();
        switch (token.kind) {
            case TokenKind::Number: return number(token);
            // A based literal with no size before it gets width 32.
            case TokenKind::BasedNumber: return based(token, 32, false);
            case TokenKind::String: return ConstantValue::unknown("a string");
            case TokenKind::Identifier: return name(token);
            case TokenKind::SystemName: return systemFunction(token);
            default: break;
        }
        // Parentheses restart at the conditional level, so ?: is allowed inside them.
        if (token.isOp("(")) {
            ConstantValue inner = conditional();
            expect(")");
            return inner;
        }
        // A concatenation is skipped to its matching } and has no value here.
        if (token.isOp("{")) {
            skipBalanced("}");
            return ConstantValue::unknown("a concatenation");
        }
        throw VerilogSyntaxError(token, "an expression expected");
    }

    ConstantValue number(const Token& token) {
        // A '.', 'e' or 'E' in a number token marks a real number.
        if (token.text.find_first_of(".eE") != std::string_view::npos) {
            return ConstantValue::unknown("a real number");
        }
        bool tooBig = false;
        int64_t value = decimal(token.text, tooBig);
        // A decimal followed directly by a based literal is that literal's size, as in 8'hFF. The
        // size is clamped to 1<<16 here, and based caps the width at 64.
        if (tokens_.peek().kind == TokenKind::BasedNumber) {
            if (tooBig || value < 1) return ConstantValue::unknown("a literal size out of range");
            Token literal = tokens_.next();
            return based(literal, static_cast<int>(std::min<int64_t>(value, 1 << 16)), true);
        }
        if (tooBig || value < 0) return ConstantValue::unknown("a number beyond 64 bits");
        // An unsized decimal is signed and 32 bits wide, widened to 64 when it exceeds INT32_MAX
        // so the value is not truncated. For example, 3000000000 gets 64 bits.
        return {value, value > std::numeric_limits<int32_t>::max() ? 64 : 32, true, {}};
    }

    // 'hFF, 'sd5, with an optional size before it.
    ConstantValue based(const Token& token, int size, bool sized) {
        // Drops the leading quote.
        std::string_view text = token.text.substr(1);
        bool isSigned = !text.empty() && (text[0] == 's' || text[0] == 'S');
        if (isSigned) text.remove_prefix(1);
        if (text.empty()) return ConstantValue::unknown("an unbased literal");
        // Folds the base letter to lower case.
        char base = static_cast<char>(text[0] | 0x20);
        int bitsPerDigit = base == 'b' ? 1 : base == 'o' ? 3 : base == 'h' ? 4 : 0;
        // 'd has no bits per digit and uses radix 10. Anything else, such as '0 or an unbased 'x,
        // is unknown: '0 yields base '0', which matches no base.
        if (base != 'd' && bitsPerDigit == 0) return ConstantValue::unknown("an unbased literal");
        uint64_t value = 0;
        bool overflow = false;
        bool digits = false;
        for (char c : text.substr(1)) {
            if (c == ' ' || c == '\t' || c == '_') continue;
            char lower = static_cast<char>(c | 0x20);
            // x, z and ? digits have no single value.
            if (lower == 'x' || lower == 'z' || c == '?') return ConstantValue::unknown("x or z bits");
            uint64_t digit = c <= '9' ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>(lower - 'a' + 10);
            uint64_t radix = bitsPerDigit ? uint64_t{1} << bitsPerDigit : 10;
            // A digit too large for the base, such as 2 in a binary literal, is a syntax error
            // rather than an unknown value.
            if (digit >= radix) throw VerilogSyntaxError(token, "a digit beyond the literal's base");
            // Overflow is only noted, so the loop keeps checking the remaining digits.
            if (value > (std::numeric_limits<uint64_t>::max() - digit) / radix) overflow = true;
            value = value * radix + digit;
            digits = true;
        }
        if (!digits) throw VerilogSyntaxError(token, "a based literal without digits");
        if (overflow) return ConstantValue::unknown("a literal beyond 64 bits");
        // The value is truncated to the stated size, capped at 64 bits; 4'hFF becomes 15.
        int width = std::min(sized ? size : 32, 64);
        return make(value, width, isSigned);
    }

    ConstantValue name(const Token& token) {
        // A name followed by ( is a function call; its arguments are skipped.
        if (tokens_.peek().isOp("(")) {
            tokens_.next();
            skipBalanced(")");
            return ConstantValue::unknown("a call of " + std::string(token.text));
        }
        ConstantValue value;
        auto parameter = parameters_.find(std::string(token.text));
        if (parameter == parameters_.end()) value = ConstantValue::unknown("unknown name " + std::string(token.text));
        else value = parameter->second;
        // A bit select or member access is skipped. The result is unknown even when the parameter
        // itself is known.
        if (tokens_.peek().isOp("[") || tokens_.peek().isOp(".")) {
            skipSelectOrMember();
            return ConstantValue::unknown("a part of " + std::string(token.text));
        }
        return value;
    }

    ConstantValue systemFunction(const Token& token) {
        expect("(");
        // Only these three are evaluated; the arguments of any other system function are skipped
        // unread.
        if (token.text != "$clog2" && token.text != "$signed" && token.text != "$unsigned") {
            skipBalanced(")");
            return ConstantValue::unknown("a call of " + std::string(token.text));
        }
        ConstantValue argument = conditional();
        expect(")");
        if (!argument.known()) return argument;
        // $signed and $unsigned reinterpret the same bits, so $signed(4'hF) is -1.
        if (token.text == "$signed") return resized(argument, argument.width, true);
        if (token.text == "$unsigned") return resized(argument, argument.width, false);
        uint64_t bits = unsignedBits(argument);
        // Ceiling of log2 of the unsigned bits. For 5: 4 has 61 leading zeros, so the result is
        // 64-61=3. For 8: 7 also gives 3. Both 0 and 1 give 0.
        int64_t log = bits <= 1 ? 0 : 64 - std::countl_zero(bits - 1);
        return {log, 32, true, {}};
    }

    // Consumes a chain such as a[1].b[2:0] up to the first token that is neither [ nor .
    void skipSelectOrMember() {
        while (true) {
            if (tokens_.peek().isOp("[")) {
                tokens_.next();
                skipBalanced("]");
            } else if (tokens_.peek().isOp(".")) {
                tokens_.next();
                Token member = tokens_.next();
                // Anything else would be taken in with the member: a.:b is no member.
                if (member.kind != TokenKind::Identifier) throw VerilogSyntaxError(member, "a member name expected");
            } else {
                return;
            }
        }
    }

    // Moves past the closing `close` of an opened bracket, nested ones included.
    void skipBalanced(std::string_view close) {
        // The depth counts opening brackets of every kind. Only a closer at depth 0 is checked
        // against `close`, and a mismatch there is a syntax error. Reaching the end of the text
        // throws.
        int depth = 0;
        while (true) {
            Token token = tokens_.next();
            if (token.kind == TokenKind::End) throw VerilogSyntaxError(token, "'" + std::string(close) + "' missing");
            if (token.isOp("(") || token.isOp("[") || token.isOp("{")) ++depth;
            if (token.isOp(")") || token.isOp("]") || token.isOp("}")) {
                if (depth == 0) {
                    if (token.text != close) throw VerilogSyntaxError(token, "'" + std::string(close) + "' expected");
                    return;
                }
                --depth;
            }
        }
    }

    // The token is consumed whether or not it matches.
    void expect(std::string_view op) {
        Token token = tokens_.next();
        if (!token.isOp(op)) {
            throw VerilogSyntaxError(token, "'" + std::string(op) + "' expected");
        }
    }

    TokenSource& tokens_;
    const ParameterValues& parameters_;
};

}  // namespace

// Unknown values pass through unchanged. The width is clamped to 1..64. For example, resizing an
// 8-bit signed -1 to 4 bits unsigned gives 15.
ConstantValue resized(ConstantValue value, int width, bool isSigned) {
    if (!value.known()) return value;
    width = std::clamp(width, 1, 64);
    return make(static_cast<uint64_t>(value.value), width, isSigned);
}

// Reads only the value fields, so the caller must check that both are known. The __int128
// arithmetic keeps the difference of any two int64 values from overflowing. Both [7:0] and [0:7]
// give 8, and exactly 2^32 is still accepted.
std::optional<int64_t> rangeWidth(const ConstantValue& msb, const ConstantValue& lsb) {
    __int128 difference = static_cast<__int128>(msb.value) - lsb.value;
    __int128 bits = (difference < 0 ? -difference : difference) + 1;
    if (bits > (__int128{1} << 32)) return std::nullopt;
    return static_cast<int64_t>(bits);
}

ConstantValue readConstantExpression(TokenSource& tokens, const ParameterValues& parameters) {
    return ExpressionReader(tokens, parameters).conditional();
}

}  // namespace torvex
