#include "netlist/Verilog.h"

#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "netlist/ModuleHeader.h"
#include "netlist/Regex.h"
#include "netlist/SourceText.h"

namespace torvex {
namespace {

using Parameters = std::unordered_map<std::string, int32_t>;

// Keywords are whole words: "input reg_a" declares reg_a, "output register"
// declares register.
const Regex& declarationPattern() {
    static const Regex pattern(
        R"(\A\s*(input|output|inout)\b\s*(?:(wire|reg|logic)\b)?\s*(\[[^\]]+\])?\s*([\w\s,]+)\z)");
    return pattern;
}

// One "name = value" of a parameter list; the keyword may be left out after a
// comma ("parameter A = 4, B = 8").
const Regex& parameterPattern() {
    static const Regex pattern(R"(\A\s*(?:parameter\s+)?(\w+)\s*=\s*([\w+\-*/\s]+))");
    return pattern;
}

struct Integer {
    int64_t value = 0;
    bool outOfRange = false;  // beyond the 32-bit signed range
};

// Reads an optionally signed decimal integer at `pos` and moves past it.
std::optional<Integer> readInteger(std::string_view text, std::size_t& pos) {
    std::size_t i = pos;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !isDigitChar(text[i])) return std::nullopt;
    Integer number;
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && isDigitChar(text[i]); ++i) {
        if (!number.outOfRange) number.value = number.value * 10 + (text[i] - '0');
        if (number.value > limit) number.outOfRange = true;
    }
    if (negative) number.value = -number.value;
    if (number.value > std::numeric_limits<int32_t>::max()) number.outOfRange = true;
    pos = i;
    return number;
}

// The leading integer of a parameter's value text; 0 when there is none or
// it does not fit 32 bits. Expressions are not evaluated ("8*2" gives 8).
int32_t leadingInteger(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && isSpaceChar(text[pos])) ++pos;
    std::optional<Integer> number = readInteger(text, pos);
    return number && !number->outOfRange ? static_cast<int32_t>(number->value) : 0;
}

// Replaces every identifier that names a parameter by its value. Only whole
// identifiers are replaced: W never matches inside WIDTH.
std::string substituteParameters(std::string_view text, const Parameters& parameters) {
    std::string result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isWordChar(text[i])) {
            result += text[i++];
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && isWordChar(text[i])) ++i;
        std::string word(text.substr(start, i - start));
        auto parameter = isDigitChar(word.front()) ? parameters.end() : parameters.find(word);
        result += parameter == parameters.end() ? word : std::to_string(parameter->second);
    }
    return result;
}

// A bound of a range: integers joined by + - * /, applied strictly left to
// right. Division truncates toward zero. nullopt when the text is not of that
// form; 0 when a step divides by zero or leaves the 32-bit range.
std::optional<int32_t> evaluateExpression(std::string_view text, const Parameters& parameters) {
    std::string compact;
    for (char c : text)
        if (!isSpaceChar(c)) compact += c;
    std::string expression = substituteParameters(compact, parameters);

    std::size_t pos = 0;
    std::optional<Integer> first = readInteger(expression, pos);
    if (!first) return std::nullopt;
    int64_t value = first->value;
    bool outOfRange = first->outOfRange;
    while (pos < expression.size()) {
        char op = expression[pos++];
        if (op != '+' && op != '-' && op != '*' && op != '/') return std::nullopt;
        std::optional<Integer> operand = readInteger(expression, pos);
        if (!operand) return std::nullopt;
        outOfRange = outOfRange || operand->outOfRange;
        if (outOfRange) continue;  // keep reading: the rest must still be well formed
        switch (op) {
            case '+': value += operand->value; break;
            case '-': value -= operand->value; break;
            case '*': value *= operand->value; break;
            default:
                if (operand->value == 0) outOfRange = true;
                else value /= operand->value;
        }
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
            outOfRange = true;
    }
    return outOfRange ? 0 : static_cast<int32_t>(value);
}

// Splits at commas outside parentheses and brackets. Every comma ends a
// declaration, even an empty one; the text after the last comma counts only
// when it is not empty.
std::vector<std::string> splitAtTopLevelCommas(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    int depth = 0;
    for (char c : text) {
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        if (c == ',' && depth == 0) {
            parts.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

}  // namespace

VerilogParser::VerilogParser(const std::string& source) {
    try {
        std::string code = removeComments(source);
        std::optional<ModuleHeader> header = findModuleHeader(code);
        if (!header) {
            std::cerr << "Module not found in the provided code." << std::endl;
            return;
        }
        moduleName_ = std::string(header->name);
        parseParameters(header->parameters);
        parsePorts(header->ports);
    } catch (const std::exception& e) {
        reportError(std::string("Cannot read the module header: ") + e.what());
    }
}

void VerilogParser::parseParameters(std::string_view text) {
    for (const std::string& assignment : splitAtTopLevelCommas(text)) {
        std::optional<RegexMatch> match = parameterPattern().search(assignment);
        if (match) parameters_[std::string((*match)[1])] = leadingInteger((*match)[2]);
    }
}

void VerilogParser::parsePorts(std::string_view text) {
    for (const std::string& declaration : splitAtTopLevelCommas(text)) parseDeclaration(declaration);
}

void VerilogParser::parseDeclaration(const std::string& declaration) {
    std::optional<RegexMatch> match = declarationPattern().search(declaration);
    if (!match) {
        std::cerr << "Unmatched declaration: " << declaration << std::endl;
        return;
    }
    Port port;
    port.direction = std::string((*match)[1]);
    port.type = std::string((*match)[2]);
    std::string range((*match)[3]);
    for (std::string_view name : wordsOf((*match)[4])) {
        port.name = std::string(name);
        try {
            port.width = range.empty() ? 1 : evaluateRange(range);
        } catch (const std::invalid_argument& e) {
            reportError(std::string(e.what()) + " of port " + port.name);
            continue;
        }
        addPort(port);
    }
}

void VerilogParser::addPort(Port port) {
    if (port.direction == "input") inputs_.push_back(port);
    else if (port.direction == "output") outputs_.push_back(port);
    else inouts_.push_back(port);
    ports_.push_back(std::move(port));
}

void VerilogParser::reportError(std::string message) {
    std::cerr << message << std::endl;
    errors_.push_back(std::move(message));
}

int64_t VerilogParser::evaluateRange(const std::string& range) const {
    std::string_view inner(range);
    inner = inner.size() >= 2 ? inner.substr(1, inner.size() - 2) : std::string_view();
    std::size_t colon = inner.find(':');
    if (colon == std::string_view::npos) return 1;
    std::optional<int32_t> msb = evaluateExpression(inner.substr(0, colon), parameters_);
    std::optional<int32_t> lsb = evaluateExpression(inner.substr(colon + 1), parameters_);
    if (!msb || !lsb) throw std::invalid_argument("Cannot evaluate range " + range);
    int64_t difference = int64_t{*msb} - int64_t{*lsb};
    return (difference < 0 ? -difference : difference) + 1;
}

}  // namespace torvex
