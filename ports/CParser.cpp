/*
 * Finds the typedef'd C enumerations named AnalogInputs, DigitalInputs, AnalogOutputs and
 * DigitalOutputs in one source file, and turns each enumerator into a port: analog ports are 32
 * wide and digital ports 1 wide. CTokens supplies the tokens, macro lookup, locations and its own
 * errors. EnumerationReader walks the tokens and returns each typedef enum with a body, together
 * with its enumerators, its first problem, whether it closed and any undecided #if. The
 * constructor turns a port enumeration with any fault into an error instead of ports.
 */
#include "ports/CParser.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <optional>
#include <string_view>

#include "ports/CTokens.h"

namespace torvex {
namespace {

// Kept in ascending byte order, underscored names first, because enumeratorProblem looks names up
// with binary_search; a keyword added out of order may be missed.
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
// Names are matched exactly; input picks inputs_ or outputs_, and width is copied into each port.
constexpr std::array<PortKind, 4> PortKinds = {{
    {"AnalogInputs", true, 32}, {"DigitalInputs", true, 1}, {"AnalogOutputs", false, 32}, {"DigitalOutputs", false, 1}}};

const PortKind* portKind(std::string_view name) {
    for (const PortKind& kind : PortKinds)
        if (kind.name == name) return &kind;
    return nullptr;
}

// A declaration without a port kind's name in it declares no ports.
bool namesNoPortKind(std::string_view declaration) {
    // A substring test: a declaration holding any of the four names, even inside a longer word,
    // does not count as free of port kinds.
    return std::none_of(PortKinds.begin(), PortKinds.end(),
                        [&](const PortKind& kind) { return declaration.find(kind.name) != std::string_view::npos; });
}

// One "typedef enum ... { ... } Name;" and what could not be read in it.
struct Enumeration {
    std::string name;
    uint32_t line = 0;
    std::vector<std::string_view> enumerators;
    std::string problem;
    // Set only when the closing brace of the body is reached; reaching the end of input leaves it
    // false.
    bool closed = false;
    std::string_view undecided;  // an #if around or inside it that cannot be decided
};

// Reads with one-token lookahead; undecided_ holds the first undecided #if met since the current
// typedef token.
class EnumerationReader {
public:
    explicit EnumerationReader(CTokens& tokens) : tokens_(tokens) {}

    // The next typedef'd enumeration with a body, or nullopt at the end.
    std::optional<Enumeration> next() {
        while (true) {
            const CToken& next = tokens_.peek();
            if (next.kind == CToken::Kind::End) return std::nullopt;
            if (!next.is("typedef")) {
                // Passes over tokens that are not typedef, then whole lines through
                // skipLinesWithout, so parsing starts only at a typedef.
                tokens_.skip();
                tokens_.skipLinesWithout("typedef");
                continue;
            }
            // namesNoPortKind decides which declarations skipPlainDeclaration may pass without
            // this reader looking at them.
            if (tokens_.skipPlainDeclaration(namesNoPortKind)) continue;
            CToken start = tokens_.next();
            // Reset for each typedef, so an undecided #if seen in an earlier one is not carried
            // over.
            undecided_ = start.undecided;
            skipAttributes();
            if (!accept("enum")) continue;
            skipAttributes();
            if (tokens_.peek().kind == CToken::Kind::Identifier) take();  // the tag
            skipAttributes();
            // As in enum E : unsigned char { … }: the tokens of the type are taken up to the
            // brace, a semicolon or the end.
            if (accept(":")) {  // a fixed underlying type
                while (!tokens_.peek().isPunct("{") && !tokens_.peek().isPunct(";") && tokens_.peek().kind != CToken::Kind::End) take();
            }
            // A typedef with no enum body, such as typedef enum E Name;, is left here; the tokens
            // already taken stay consumed and the scan goes on.
            if (!accept("{")) continue;
            Enumeration enumeration;
            enumeration.line = start.line;
            body(enumeration);
            skipAttributes();
            // With no identifier after the body the name stays empty, and an empty name matches no
            // port kind.
            if (tokens_.peek().kind == CToken::Kind::Identifier) enumeration.name = std::string(take().text);
            enumeration.undecided = undecided_;
            return enumeration;
        }
    }

private:
    // Enumerators up to the closing brace; the first thing that is not one
    // becomes the problem.
    void body(Enumeration& enumeration) {
        // expectName alternates between an enumerator and its value: A = F(1, 2), B } gives A,
        // skips = F(1, 2) with depth guarding the inner comma, then gives B and closes.
        bool expectName = true;
        int depth = 0;
        while (tokens_.peek().kind != CToken::Kind::End) {
            if (expectName) {
                skipAttributes();
                // A trailing comma, as in A, B, }, also closes here.
                if (accept("}")) {
                    enumeration.closed = true;
                    return;
                }
                enumerator(enumeration);
                expectName = false;
                continue;
            }
            const CToken& token = tokens_.peek();
            // Value tokens are peeked and skipped rather than taken, so their #if is noted here.
            if (undecided_.empty()) undecided_ = token.undecided;
            bool closing = token.isPunct(")") || token.isPunct("]") || token.isPunct("}");
            if (depth == 0 && closing && token.text == "}") {
                tokens_.skip();
                enumeration.closed = true;
                return;
            }
            if (token.isPunct("(") || token.isPunct("[") || token.isPunct("{")) ++depth;
            if (closing) --depth;
            if (depth == 0 && token.isPunct(",")) expectName = true;
            tokens_.skip();
        }
    }

    // "NAME", "NAME = value" or "NAME __attribute__((...)) = value"; the value is skipped by body().
    void enumerator(Enumeration& enumeration) {
        const CToken name = tokens_.peek();
        std::string why = enumeratorProblem(name);
        if (name.kind != CToken::Kind::Identifier) {  // left for body() to skip with its brackets
            // Only the first problem of an enumeration is kept.
            if (enumeration.problem.empty()) enumeration.problem = tokens_.where(name.line) + "cannot read '" + std::string(name.text) + "': " + why;
            return;
        }
        take();
        skipAttributes();
        const CToken& after = tokens_.peek();
        bool ends = after.isPunct(",") || after.isPunct("}") || after.isPunct("=") || after.kind == CToken::Kind::End;
        if (why.empty() && !ends) why = "an enumerator is a name and an optional value";
        if (why.empty()) {
            // A name with a problem is taken but not listed, so a port enumeration holding one
            // yields an error instead of ports.
            enumeration.enumerators.push_back(name.text);
        } else if (enumeration.problem.empty()) {
            enumeration.problem = tokens_.where(name.line) + "cannot read '" + std::string(name.text) + " " + std::string(after.text) + "': " + why;
        }
    }

    std::string enumeratorProblem(const CToken& name) const {
        if (name.kind != CToken::Kind::Identifier) return "an enumerator name expected";
        // Every keyword begins with an underscore or a lowercase letter, so other names skip the
        // search.
        bool couldBeKeyword = name.text[0] == '_' || (name.text[0] >= 'a' && name.text[0] <= 'z');
        if (couldBeKeyword && std::binary_search(Keywords.begin(), Keywords.end(), name.text)) return "a keyword is no enumerator name";
        if (tokens_.isMacro(name.text)) return "a macro of this file would replace it";
        return {};
    }

    // __attribute__((...)), __declspec(...) and [[...]].
    void skipAttributes() {
        // Loops so that several attributes in a row are all skipped; __attribute__ with no
        // parenthesis takes only the keyword.
        while (true) {
            const CToken& token = tokens_.peek();
            if (token.is("__attribute__") || token.is("__attribute") || token.is("__declspec")) {
                take();
                if (tokens_.peek().isPunct("(")) skipGroup("(", ")");
            } else if (token.isPunct("[[")) {
                skipGroup("[[", "]]");
            } else {
                return;
            }
        }
    }

    void skipGroup(std::string_view open, std::string_view close) {
        // Counts nested openers, so __attribute__((a(b))) ends at the matching ')'; the end of
        // input also stops it.
        int depth = 0;
        while (tokens_.peek().kind != CToken::Kind::End) {
            CToken token = take();
            if (token.isPunct(open)) ++depth;
            if (token.isPunct(close) && --depth == 0) return;
        }
    }

    bool accept(std::string_view text) {
        const CToken& next = tokens_.peek();
        // End never matches, and any token kind with the same text does, punctuation and keywords
        // alike.
        if (next.kind == CToken::Kind::End || next.text.size() != text.size() || next.text != text) return false;
        take();
        return true;
    }

    // The next token, noting an undecided #if around it.
    CToken take() {
        CToken token = tokens_.next();
        if (undecided_.empty()) undecided_ = token.undecided;
        return token;
    }

    CTokens& tokens_;
    std::string_view undecided_;
};

}  // namespace

CParser::CParser(const std::string& source, const std::string& fileName) {
    CTokens tokens(source, fileName);
    EnumerationReader reader(tokens);
    std::vector<std::string> enumerationErrors;
    while (std::optional<Enumeration> enumeration = reader.next()) {
        const PortKind* kind = portKind(enumeration->name);
        // Each failed check ends with continue, so an enumeration gives at most one error and,
        // once it has one, no ports.
        if (!enumeration->closed) {  // whatever its name, it may have been a port enumeration
            enumerationErrors.push_back(tokens.where(enumeration->line) + "the enumeration is not closed");
            continue;
        }
        // Other closed enumerations are dropped silently, problems or not.
        if (!kind) continue;
        if (!enumeration->undecided.empty()) {
            enumerationErrors.push_back(tokens.where(enumeration->line) + "cannot decide '" + std::string(enumeration->undecided) +
                              "' in or around the port enumeration " + enumeration->name);
            continue;
        }
        if (!enumeration->problem.empty()) {
            enumerationErrors.push_back(enumeration->problem + " (port enumeration " + enumeration->name + ")");
            continue;
        }
        for (std::string_view name : enumeration->enumerators) {
            // For typedef enum { A, B } DigitalOutputs; this adds outputs A and B of width 1 to
            // outputs_ and ports_, in source order.
            Port port{kind->input ? "input" : "output", "", kind->width, std::string(name)};
            (kind->input ? inputs_ : outputs_).push_back(port);
            ports_.push_back(std::move(port));
        }
    }
    // The source's own problems (an unclosed comment) first: they explain the others.
    errors_ = tokens.errors();
    errors_.insert(errors_.end(), enumerationErrors.begin(), enumerationErrors.end());
    // The notice goes to standard error only when there is neither a port nor an error to report.
    if (ports_.empty() && errors_.empty()) std::cerr << "No valid enum port declarations found in the provided code." << std::endl;
}

}  // namespace torvex
