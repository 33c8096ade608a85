/*
 * Finds the port declarations in C source: the text is tokenized, each typedef'd enumeration with
 * a body is read, and those named after one of the port kinds become ports with that kind's
 * direction and width. Errors gather the tokenizer's own, unclosed enumerations, and port
 * enumerations whose #if cannot be decided or whose enumerators cannot be read. Each port is added
 * both to ports_ and to inputs_ or outputs_.
 */
#include "netlist/CParser.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <optional>
#include <string_view>

#include "netlist/CTokens.h"

namespace torvex {
namespace {

// Must stay in ascending byte order, since enumeratorProblem looks names up with
// std::binary_search; "_" sorts before the lowercase letters, so the underscore keywords come
// first.
constexpr std::array<std::string_view, 44> Keywords = {
    "_Alignas", "_Alignof", "_Atomic", "_Bool", "_Complex", "_Generic", "_Imaginary", "_Noreturn", "_Static_assert",
    "_Thread_local", "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum",
    "extern", "float", "for", "goto", "if", "inline", "int", "long", "register", "restrict", "return", "short",
    "signed", "sizeof", "static", "struct", "switch", "typedef", "union", "unsigned", "void", "volatile", "while"};

struct PortKind {
    std::string_view name;
    bool input;
    int64_t width;
};
// The enumeration name, its direction and its width in bits; an enumerator of DigitalOutputs, for
// example, becomes an output of width 1.
constexpr std::array<PortKind, 4> PortKinds = {{
    {"AnalogInputs", true, 32}, {"DigitalInputs", true, 1}, {"AnalogOutputs", false, 32}, {"DigitalOutputs", false, 1}}};

const PortKind* portKind(std::string_view name) {
    for (const PortKind& kind : PortKinds)
        if (kind.name == name) return &kind;
    return nullptr;
}

// One "typedef enum ... { ... } Name;" and what could not be read in it.
struct Enumeration {
    std::string name;
    uint32_t line = 0;
    std::vector<std::string_view> enumerators;
    std::string problem;
    bool closed = false;
    std::string_view undecided;  // an #if around or inside it that cannot be decided
};

class EnumerationReader {
public:
    EnumerationReader(const std::vector<CToken>& tokens, const CTokens& source) : tokens_(tokens), source_(source) {}

    // The next typedef'd enumeration with a body, or nullopt at the end.
    std::optional<Enumeration> next() {
        while (at_ < tokens_.size()) {
            std::size_t start = at_;
            // Every token is consumed, so when a later accept fails, scanning resumes right after
            // the tokens already read rather than at the typedef again.
            if (!tokens_[at_++].is("typedef")) continue;
            skipAttributes();
            if (!accept("enum")) continue;
            skipAttributes();
            if (at_ < tokens_.size() && tokens_[at_].kind == CToken::Kind::Identifier) ++at_;  // the tag
            skipAttributes();
            // Skips the type up to "{" or ";"; on ";" the accept("{") below fails and the
            // declaration is passed over.
            if (accept(":")) {  // a fixed underlying type
                while (at_ < tokens_.size() && !tokens_[at_].isPunct("{") && !tokens_[at_].isPunct(";")) ++at_;
            }
            if (!accept("{")) continue;
            Enumeration enumeration;
            enumeration.line = tokens_[start].line;
            body(enumeration);
            skipAttributes();
            // The typedef name follows the closing brace; without an identifier there the name
            // stays empty and portKind finds no kind.
            if (at_ < tokens_.size() && tokens_[at_].kind == CToken::Kind::Identifier) enumeration.name = std::string(tokens_[at_].text);
            // Takes the first undecided #if from the typedef through the name token; the std::min
            // keeps the bound inside the tokens when the name is the last one.
            for (std::size_t i = start; i < std::min(at_ + 1, tokens_.size()) && enumeration.undecided.empty(); ++i)
                enumeration.undecided = tokens_[i].undecided;
            return enumeration;
        }
        return std::nullopt;
    }

private:
    // Enumerators up to the closing brace; the first thing that is not one
    // becomes the problem.
    void body(Enumeration& enumeration) {
        // depth counts brackets inside enumerator values, so a comma or "}" nested in a value
        // neither starts a new enumerator nor closes the body; running out of tokens leaves closed
        // false.
        bool expectName = true;
        int depth = 0;
        while (at_ < tokens_.size()) {
            if (expectName) {
                skipAttributes();
                if (at_ >= tokens_.size()) break;
                const CToken& name = tokens_[at_];
                if (name.isPunct("}")) {
                    ++at_;
                    enumeration.closed = true;
                    return;
                }
                enumerator(enumeration, name);
                expectName = false;
                continue;
            }
            const CToken& token = tokens_[at_++];
            if (depth == 0 && token.isPunct("}")) {
                enumeration.closed = true;
                return;
            }
            if (token.isPunct("(") || token.isPunct("[") || token.isPunct("{")) ++depth;
            if (token.isPunct(")") || token.isPunct("]") || token.isPunct("}")) --depth;
            if (depth == 0 && token.isPunct(",")) expectName = true;
        }
    }

    // "NAME", "NAME = value" or "NAME __attribute__((...)) = value"; the value is skipped by body().
    void enumerator(Enumeration& enumeration, const CToken& name) {
        // A non-identifier is not consumed here, so body() steps over it token by token and keeps
        // its brackets balanced.
        std::string why = enumeratorProblem(name);
        if (name.kind != CToken::Kind::Identifier) {  // left for body() to skip with its brackets
            if (enumeration.problem.empty()) enumeration.problem = source_.where(name.line) + "cannot read '" + std::string(name.text) + "': " + why;
            return;
        }
        ++at_;
        skipAttributes();
        const CToken* after = at_ < tokens_.size() ? &tokens_[at_] : nullptr;
        // After the name only ",", "}" or "=" may follow; for "A B," the problem reads "cannot
        // read 'A B': ...". Only the first problem of an enumeration is kept.
        if (why.empty() && after && !after->isPunct(",") && !after->isPunct("}") && !after->isPunct("=")) {
            why = "an enumerator is a name and an optional value";
        }
        if (why.empty()) {
            enumeration.enumerators.push_back(name.text);
        } else if (enumeration.problem.empty()) {
            std::string text(name.text);
            if (after) text += " " + std::string(after->text);
            enumeration.problem = source_.where(name.line) + "cannot read '" + text + "': " + why;
        }
    }

    std::string enumeratorProblem(const CToken& name) const {
        if (name.kind != CToken::Kind::Identifier) return "an enumerator name expected";
        if (std::binary_search(Keywords.begin(), Keywords.end(), name.text)) return "a keyword is no enumerator name";
        // Such a name would be rewritten by the preprocessor before the compiler saw it.
        if (source_.isMacro(name.text)) return "a macro of this file would replace it";
        return {};
    }

    // __attribute__((...)), __declspec(...) and [[...]].
    void skipAttributes() {
        while (at_ < tokens_.size()) {
            const CToken& token = tokens_[at_];
            // An attribute keyword without a following "(" is skipped on its own.
            if (token.is("__attribute__") || token.is("__attribute") || token.is("__declspec")) {
                ++at_;
                if (at_ < tokens_.size() && tokens_[at_].isPunct("(")) skipGroup("(", ")");
            } else if (token.isPunct("[[")) {
                skipGroup("[[", "]]");
            } else {
                return;
            }
        }
    }

    // Expects at_ on the opening token; with unbalanced brackets it consumes every remaining
    // token.
    void skipGroup(std::string_view open, std::string_view close) {
        int depth = 0;
        while (at_ < tokens_.size()) {
            const CToken& token = tokens_[at_++];
            if (token.isPunct(open)) ++depth;
            if (token.isPunct(close) && --depth == 0) return;
        }
    }

    bool accept(std::string_view text) {
        // Compares the text only, whatever the token's kind.
        if (at_ >= tokens_.size() || tokens_[at_].text != text) return false;
        ++at_;
        return true;
    }

    const std::vector<CToken>& tokens_;
    const CTokens& source_;
    std::size_t at_ = 0;
};

}  // namespace

CParser::CParser(const std::string& source, const std::string& fileName) {
    CTokens tokens(source, fileName);
    errors_ = tokens.errors();
    EnumerationReader reader(tokens.tokens(), tokens);
    while (std::optional<Enumeration> enumeration = reader.next()) {
        const PortKind* kind = portKind(enumeration->name);
        // Checked before the kind, because an unclosed body may have left the name unread or
        // wrong.
        if (!enumeration->closed) {  // whatever its name, it may have been a port enumeration
            errors_.push_back(tokens.where(enumeration->line) + "the enumeration is not closed");
            continue;
        }
        if (!kind) continue;
        if (!enumeration->undecided.empty()) {
            errors_.push_back(tokens.where(enumeration->line) + "cannot decide '" + std::string(enumeration->undecided) +
                              "' in or around the port enumeration " + enumeration->name);
            continue;
        }
        if (!enumeration->problem.empty()) {
            errors_.push_back(enumeration->problem + " (port enumeration " + enumeration->name + ")");
            continue;
        }
        for (std::string_view name : enumeration->enumerators) {
            Port port{kind->input ? "input" : "output", "", kind->width, std::string(name)};
            (kind->input ? inputs_ : outputs_).push_back(port);
            ports_.push_back(std::move(port));
        }
    }
    // Reported on standard error only when there is neither a port nor an error to show.
    if (ports_.empty() && errors_.empty()) std::cerr << "No valid enum port declarations found in the provided code." << std::endl;
}

}  // namespace torvex
