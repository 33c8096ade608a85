/*
 * Turns a Verilog source into tokens without directives by keeping a stack of frames: the bottom
 * frame lexes the source file, and each `include or macro use pushes a frame that is read to its
 * end and then popped. fetch() pulls raw tokens from the top frame, hands directives to
 * directive(), and drops tokens of inactive `ifdef sections, which conditional() tracks as a stack
 * of conditions. Macro bodies and included texts are kept in texts_, so the tokens that point into
 * them stay valid. Problems become located messages in errors_ instead of stopping the reading.
 */
#include "ports/VerilogPreprocessor.h"

#include <algorithm>
#include <array>
#include <utility>

namespace torvex {
namespace {

// Directives that change nothing the ports depend on. Those in the first
// list take the rest of their line as arguments.
constexpr std::array<std::string_view, 6> IgnoredWithArguments = {"timescale",   "default_nettype", "line",
                                                                  "pragma",      "begin_keywords",  "unconnected_drive"};
// These take no arguments, so only the directive token itself is dropped.
constexpr std::array<std::string_view, 8> IgnoredAlone = {"resetall",   "celldefine",         "endcelldefine",
                                                          "end_keywords", "nounconnected_drive", "delay_mode_zero",
                                                          "__FILE__",   "__LINE__"};

// A linear scan, which suits these short fixed lists.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& words, std::string_view word) {
    for (std::string_view w : words)
        if (w == word) return true;
    return false;
}

// Nested macro uses and includes beyond this are taken as endless recursion.
constexpr std::size_t MaxFrames = 200;
// Macros that expand to more tokens than this in all are refused: nested
// uses can double the text at every level.
constexpr std::size_t MaxExpandedTokens = std::size_t{1} << 20;

}  // namespace

// A frame either lexes text through lexer or, when lexer is null, replays tokens from index next;
// macroBody lets expand() see that a macro is already being expanded further down the stack.
struct VerilogPreprocessor::Frame {
    std::unique_ptr<VerilogLexer> lexer;  // a file, or null for expanded macro tokens
    std::vector<Token> tokens;
    std::size_t next = 0;
    const std::string* macroBody = nullptr;  // of the macro whose expansion this is
};

// The file name is kept in texts_ because tokens hold a pointer to it; the frame pushed here is
// the bottom one, which rawNext() never pops.
VerilogPreprocessor::VerilogPreprocessor(std::string_view source, std::string fileName, IncludeReader includes)
    : includes_(std::move(includes)) {
    const std::string* file = keep(std::move(fileName));
    frames_.push_back(std::make_unique<Frame>());
    frames_.back()->lexer = std::make_unique<VerilogLexer>(source, file);
}

VerilogPreprocessor::~VerilogPreprocessor() = default;

// A deque leaves earlier elements in place when appending at its end, so the returned pointer
// stays valid for the life of the preprocessor.
const std::string* VerilogPreprocessor::keep(std::string text) { return &texts_.emplace_back(std::move(text)); }

std::string VerilogPreprocessor::where(const Token& token) {
    std::string line = std::to_string(token.line);
    if (!token.file || token.file->empty()) return "line " + line + ": ";
    return *token.file + ":" + line + ": ";
}

void VerilogPreprocessor::error(const Token& at, std::string message) { errors_.push_back(where(at) + message); }

std::vector<std::string> VerilogPreprocessor::takeErrors() { return std::exchange(errors_, {}); }

// The token is fetched once and held in peeked_, so the following next() returns the same one;
// peeking records nothing.
const Token& VerilogPreprocessor::peek() {
    if (!peeked_) peeked_ = fetch();
    return *peeked_;
}

// Recording happens here rather than in fetch(), so a peeked token is recorded once, when it is
// taken; the End token is never recorded.
Token VerilogPreprocessor::next() {
    Token token = peeked_ ? *std::exchange(peeked_, std::nullopt) : fetch();
    if (record_ && token.kind != TokenKind::End) record_->push_back(token);
    return token;
}

// Pops each used-up frame and goes on in the one below, so the end of an included file or an
// expansion is not seen; only the bottom frame's End comes back. Directives and conditions are not
// applied here, which is why `undef, `ifdef and `include read their operand through it.
Token VerilogPreprocessor::rawNext() {
    if (frames_.size() == 1) return frames_.front()->lexer->next();  // no macro or include open
    while (true) {
        Frame& frame = *frames_.back();
        if (frame.lexer) {
            Token token = frame.lexer->next();
            if (token.kind != TokenKind::End || frames_.size() == 1) return token;
        } else if (frame.next < frame.tokens.size()) {
            return frame.tokens[frame.next++];
        }
        // Reached when an included file's lexer hit End or a frame's token list is used up.
        frames_.pop_back();
    }
}

// At the end of input an open `ifdef is reported once and the condition stack is cleared, so
// fetching End again reports nothing more; Unclosed tokens are reported only in active sections
// and are never returned.
Token VerilogPreprocessor::fetch() {
    while (true) {
        Token token = rawNext();
        if (token.kind == TokenKind::End) {
            if (!conditions_.empty()) error(token, "`ifdef without `endif");
            conditions_.clear();
            return token;
        }
        if (token.kind == TokenKind::Directive) {
            directive(token);
            continue;
        }
        if (token.kind == TokenKind::Unclosed) {
            if (active()) error(token, std::string(token.text) + " is not closed");
            continue;
        }
        if (active()) return token;
    }
}

// Conditional directives are handled even in inactive sections so nesting and `else/`endif stay
// tracked; every other directive is ignored there, and a name that is neither known nor ignored is
// taken as a macro use.
void VerilogPreprocessor::directive(const Token& token) {
    std::string_view name = token.text;
    if (name == "ifdef" || name == "ifndef" || name == "elsif" || name == "else" || name == "endif") {
        conditional(token);
        return;
    }
    if (!active()) return;
    // Null while a macro expansion is read; then the arguments of an ignored directive are not
    // skipped.
    VerilogLexer* lexer = frames_.back()->lexer.get();
    if (name == "define") {
        define(token);
    } else if (name == "undef") {
        // Erasing a name that is not defined changes nothing.
        Token macro = rawNext();
        macros_.erase(std::string(macro.text));
    } else if (name == "include") {
        include(token);
    } else if (contains(IgnoredWithArguments, name)) {
        if (lexer) lexer->restOfLine();
    } else if (!contains(IgnoredAlone, name)) {
        auto macro = macros_.find(std::string(name));
        if (macro == macros_.end()) error(token, "undefined macro `" + std::string(name));
        else expand(token, macro->second);
    }
}

// Reads straight from the current file's lexer, since a definition takes the rest of its line.
// With '(' after the name, parameter names are the first identifier of each comma-separated part
// at depth 0: `define M(a, b) has parameters a and b. Redefining a name replaces its entry; the
// old body stays in texts_.
void VerilogPreprocessor::define(const Token& at) {
    VerilogLexer* lexer = frames_.back()->lexer.get();
    if (!lexer) {
        error(at, "`define inside a macro");
        return;
    }
    Token name = lexer->next();
    if (name.kind != TokenKind::Identifier) {
        error(at, "`define without a macro name");
        return;
    }
    Macro macro;
    if (lexer->nextCharIs('(')) {
        macro.takesArguments = true;
        lexer->next();
        // Depth keeps commas inside brackets from starting a new parameter, and anything after a
        // part's first identifier, such as a default after '=', is skipped.
        int depth = 0;
        bool expectName = true;
        for (Token t = lexer->next(); t.kind != TokenKind::End; t = lexer->next()) {
            if (depth == 0 && t.isOp(")")) break;
            if (t.isOp("(") || t.isOp("[") || t.isOp("{")) ++depth;
            if (t.isOp(")") || t.isOp("]") || t.isOp("}")) --depth;
            if (depth == 0 && t.isOp(",")) expectName = true;
            else if (expectName && t.kind == TokenKind::Identifier) {
                macro.parameters.emplace_back(t.text);
                expectName = false;
            }
        }
    }
    // The body is the raw rest of the line; expand() lexes it anew at each use.
    macro.body = keep(lexer->restOfLine());
    macros_[std::string(name.text)] = std::move(macro);
}

// Each `ifdef/`ifndef pushes a condition that is active only when its test holds and the enclosing
// section is active; decided lets at most one section of a chain be read. With A undefined and B
// defined, `ifdef A ... `elsif B ... `else reads only the `elsif section.
void VerilogPreprocessor::conditional(const Token& token) {
    std::string_view kind = token.text;
    if (kind == "ifdef" || kind == "ifndef") {
        Token name = rawNext();
        bool holds = macros_.contains(std::string(name.text)) == (kind == "ifdef");
        bool outer = active();
        conditions_.push_back({outer && holds, holds, outer});
        return;
    }
    // A stray `elsif, `else or `endif is reported and otherwise ignored.
    if (conditions_.empty()) {
        error(token, "`" + std::string(kind) + " without `ifdef");
        return;
    }
    Condition& condition = conditions_.back();
    if (kind == "endif") {
        conditions_.pop_back();
    } else if (kind == "else") {
        condition.active = condition.outerActive && !condition.decided;
        condition.decided = true;
    } else {  // elsif
        Token name = rawNext();
        bool holds = !condition.decided && macros_.contains(std::string(name.text));
        condition.active = condition.outerActive && holds;
        condition.decided = condition.decided || holds;
    }
}

// The new frame's lexer is read next, so the included tokens come before the rest of the current
// file; the depth limit counts macro frames as well as includes.
void VerilogPreprocessor::include(const Token& at) {
    Token name = rawNext();
    if (name.kind != TokenKind::String || name.text.size() < 2) {
        error(at, "`include needs a file name in double quotes");
        return;
    }
    // Strips the quotes: the string token "sub.v" gives the name sub.v.
    std::string file(name.text.substr(1, name.text.size() - 2));
    std::optional<std::string> text = includes_ ? includes_(file) : std::nullopt;
    if (!text) {
        error(at, "`include \"" + file + "\": no such file beside the source");
        return;
    }
    if (frames_.size() >= MaxFrames) {
        error(at, "`include \"" + file + "\" nested too deeply");
        return;
    }
    const std::string* kept = keep(std::move(*text));
    frames_.push_back(std::make_unique<Frame>());
    frames_.back()->lexer = std::make_unique<VerilogLexer>(*kept, keep(file));
}

// Arguments are read with fetch(), so macro uses inside them are expanded first. Commas split
// arguments only at depth 0 of parentheses, brackets and braces: M(a, f(b, c)) gives two
// arguments, a and f(b, c); M() gives one empty argument.
std::vector<std::vector<Token>> VerilogPreprocessor::readArguments(const Token& use) {
    std::vector<std::vector<Token>> arguments;
    Token open = fetch();
    if (!open.isOp("(")) {
        error(use, "macro `" + std::string(use.text) + " needs arguments");
        return arguments;
    }
    arguments.emplace_back();
    int depth = 0;
    for (Token t = fetch(); t.kind != TokenKind::End; t = fetch()) {
        if (depth == 0 && t.isOp(")")) return arguments;
        if (t.isOp("(") || t.isOp("[") || t.isOp("{")) ++depth;
        if (t.isOp(")") || t.isOp("]") || t.isOp("}")) --depth;
        if (depth == 0 && t.isOp(",")) arguments.emplace_back();
        else arguments.back().push_back(t);
    }
    // Input that ends before ')' gives no arguments, which expand() reports as a count mismatch
    // unless the macro has no parameters.
    error(use, "arguments of macro `" + std::string(use.text) + " are not closed");
    return {};
}

// A use is refused when the same body is being expanded lower in the stack, when the frames reach
// MaxFrames, or when the expanded total is over MaxExpandedTokens. Otherwise each identifier equal
// to a parameter is replaced by that argument's tokens, and every token takes the line of the use,
// so messages point to where the macro is used.
void VerilogPreprocessor::expand(const Token& use, Macro macro) {  // a copy: its arguments may redefine it
    bool recursive = std::any_of(frames_.begin(), frames_.end(), [&](const auto& frame) { return frame->macroBody == macro.body; });
    if (recursive || frames_.size() >= MaxFrames || expandedTokens_ > MaxExpandedTokens) {
        error(use, "macro `" + std::string(use.text) + " expands without end");
        while (!frames_.back()->lexer) frames_.pop_back();  // the rest of this expansion goes too
        return;
    }
    std::vector<std::vector<Token>> arguments;
    if (macro.takesArguments) {
        arguments = readArguments(use);
        // M() on a macro with no parameters reads as one empty argument; dropping it makes the
        // count match zero.
        if (arguments.size() == 1 && arguments[0].empty() && macro.parameters.empty()) arguments.clear();
        if (arguments.size() != macro.parameters.size()) {
            error(use, "macro `" + std::string(use.text) + " takes " + std::to_string(macro.parameters.size()) +
                           " arguments");
            return;
        }
    }
    auto frame = std::make_unique<Frame>();
    frame->macroBody = macro.body;
    VerilogLexer lexer(*macro.body, use.file, use.line);
    for (Token t = lexer.next(); t.kind != TokenKind::End; t = lexer.next()) {
        t.line = use.line;
        // A search ending at parameters.size() means the token names no parameter.
        std::size_t parameter = 0;
        while (parameter < macro.parameters.size() && !(t.kind == TokenKind::Identifier && t.text == macro.parameters[parameter]))
            ++parameter;
        if (parameter < macro.parameters.size()) frame->tokens.insert(frame->tokens.end(), arguments[parameter].begin(), arguments[parameter].end());
        else frame->tokens.push_back(t);
    }
    // The total only grows over the preprocessor's life, so it also bounds many separate
    // expansions.
    expandedTokens_ += frame->tokens.size();
    frames_.push_back(std::move(frame));
}

}  // namespace torvex
