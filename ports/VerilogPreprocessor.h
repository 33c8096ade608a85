#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ports/VerilogLexer.h"

namespace torvex {

// The text of a file named by `include, looked up beside the source; nullopt
// when there is no such file.
using IncludeReader = std::function<std::optional<std::string>(const std::string& name)>;

// The tokens of a Verilog source after its compiler directives: `define
// (with and without arguments) and `undef, `ifdef/`ifndef/`elsif/`else/
// `endif, `include (only with an IncludeReader that finds the file); macro
// uses are expanded. Directives that do not change the text (`timescale,
// `default_nettype, `celldefine, ...) are dropped. What cannot be done (an
// undefined macro, a missing include file, an unclosed `ifdef) is kept as
// a message "FILE:LINE: text" for takeErrors().
class VerilogPreprocessor : public TokenSource {
public:
    VerilogPreprocessor(std::string_view source, std::string fileName, IncludeReader includes);
    ~VerilogPreprocessor() override;

    const Token& peek() override;
    Token next() override;

    // Every token next() returns from now on is appended to `sink` (none
    // with nullptr), so a reader can quote what it could not read.
    void recordInto(std::vector<Token>* sink) { record_ = sink; }

    // Messages found since the last call, in order.
    std::vector<std::string> takeErrors();

    // "FILE:LINE: " of a token ("line LINE: " for a source without a name).
    static std::string where(const Token& token);

private:
    struct Macro {
        std::vector<std::string> parameters;
        bool takesArguments = false;
        const std::string* body = nullptr;  // kept in texts_
    };
    struct Frame;
    struct Condition {
        bool active;     // tokens of this section are read
        bool decided;    // a section of this `ifdef chain was taken
        bool outerActive;
    };

    Token fetch();
    Token rawNext();
    void directive(const Token& token);
    void define(const Token& at);
    void conditional(const Token& token);
    void include(const Token& at);
    void expand(const Token& use, Macro macro);
    std::vector<std::vector<Token>> readArguments(const Token& use);
    bool active() const { return conditions_.empty() || conditions_.back().active; }
    void error(const Token& at, std::string message);
    const std::string* keep(std::string text);

    std::vector<std::unique_ptr<Frame>> frames_;
    std::deque<std::string> texts_;  // macro bodies and included files; tokens point into them
    std::unordered_map<std::string, Macro> macros_;
    std::vector<Condition> conditions_;
    std::vector<std::string> errors_;
    std::optional<Token> peeked_;
    std::vector<Token>* record_ = nullptr;
    std::size_t expandedTokens_ = 0;
    IncludeReader includes_;
};

}  // namespace torvex
