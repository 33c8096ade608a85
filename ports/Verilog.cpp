/*
 * Builds a VerilogParser from VerilogModuleReader. It picks the block's module, copies its name,
 * parameters and errors, and sorts its ports by direction into separate lists while keeping the
 * full list in order. evaluateRange tokenizes a range text on its own and evaluates it with the
 * module's parameters, turning any failure into std::invalid_argument.
 */
#include "ports/Verilog.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace torvex {
namespace {

// An empty file name gives an empty stem, which skips the search by name.
std::string stemOf(const std::string& fileName) {
    return fileName.empty() ? std::string() : std::filesystem::path(fileName).stem().string();
}

// Keeps the order and drops entries already present, so errors reported by both passes appear
// once.
void appendNew(std::vector<std::string>& to, std::vector<std::string> from) {
    for (std::string& e : from)
        if (std::find(to.begin(), to.end(), e) == to.end()) to.push_back(std::move(e));
}

// The module the block stands for, and the problems met on the way to it.
// Modules of other names are passed over; when none has the file's name, a
// second pass reads the first module.
std::optional<VerilogModule> blockModule(const std::string& source, const std::string& fileName,
                                         const IncludeReader& includes, std::vector<std::string>& errors) {
    std::string stem = stemOf(fileName);
    if (!stem.empty()) {
        VerilogModuleReader reader(source, fileName, includes);
        std::optional<VerilogModule> module;
        // Reads modules until one is named like the stem; a null result ends the loop with no
        // match.
        while ((module = reader.next(stem)) && module->name != stem) {
        }
        // The first pass's errors replace whatever `errors` held.
        errors = reader.takeOutsideErrors();
        if (module) return module;
    }
    // The fallback pass starts again from the beginning of the source.
    VerilogModuleReader reader(source, fileName, includes);
    std::optional<VerilogModule> first = reader.next();
    appendNew(errors, reader.takeOutsideErrors());
    return first;
}

}  // namespace

VerilogParser::VerilogParser(const std::string& source, const std::string& fileName, IncludeReader includes) {
    std::optional<VerilogModule> module = blockModule(source, fileName, includes, errors_);
    if (!module) {
        std::cerr << "Module not found in the provided code." << std::endl;
        return;
    }
    moduleName_ = std::move(module->name);
    parameters_ = std::move(module->parameters);
    errors_.insert(errors_.end(), module->errors.begin(), module->errors.end());
    for (Port& port : module->ports) {
        // Any direction other than input or output goes to the inouts.
        if (port.direction == "input") inputs_.push_back(port);
        else if (port.direction == "output") outputs_.push_back(port);
        else inouts_.push_back(port);
        ports_.push_back(std::move(port));
    }
}

std::unordered_map<std::string, int64_t> VerilogParser::getParameters() const {
    std::unordered_map<std::string, int64_t> known;
    for (const auto& [name, value] : parameters_)
        if (value.known()) known[name] = value.value;
    return known;
}

int64_t VerilogParser::evaluateRange(const std::string& range) const {
    // The range text is tokenized with no file name and no includes.
    VerilogPreprocessor tokens(range, "", {});
    auto refuse = [&] { return std::invalid_argument("Cannot evaluate range " + range); };
    try {
        if (!tokens.next().isOp("[")) throw refuse();
        ConstantValue msb = readConstantExpression(tokens, parameters_);
        // A single index such as [3] uses the same value for both ends, so its width is 1.
        ConstantValue lsb = msb;
        if (tokens.peek().isOp(":")) {
            tokens.next();
            lsb = readConstantExpression(tokens, parameters_);
        }
        // The closing bracket must end the text, so "[7:0] x" is refused.
        if (!tokens.next().isOp("]") || tokens.next().kind != TokenKind::End) throw refuse();
        // Lexer errors, such as an unclosed comment in the text, also refuse the range.
        if (!tokens.takeErrors().empty() || !msb.known() || !lsb.known()) throw refuse();
        std::optional<int64_t> width = rangeWidth(msb, lsb);
        if (!width) throw refuse();
        return *width;
    } catch (const VerilogSyntaxError&) {
        throw refuse();
    }
}

}  // namespace torvex
