#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace torvex {

struct CToken {
    enum class Kind : uint8_t { End, Identifier, Number, Literal, Punctuator };
    Kind kind = Kind::End;
    std::string_view text;
    uint32_t line = 0;
    // The innermost #if around the token whose value this reader cannot
    // decide (its directive text), or empty when every #if around it was decided.
    std::string_view undecided;

    // First characters compared before the rest: most tokens differ there.
    bool is(std::string_view word) const {
        return kind == Kind::Identifier && text.size() == word.size() && text[0] == word[0] && text == word;
    }
    bool isPunct(std::string_view p) const {
        return kind == Kind::Punctuator && text.size() == p.size() && text[0] == p[0] && (p.size() == 1 || text == p);
    }
};

// The tokens of a C source as the compiler sees them after its conditional
// sections: a byte order mark, CRLF line ends, backslash-newline
// continuations and comments are dropped; tokens of a false #if, #ifdef,
// #ifndef, #elif or #else section are left out. A condition is decided
// from numbers and the file's own #defines (an undefined name is 0, as in
// C); one this reader cannot work out (a function-like macro, sizeof, a
// character literal) marks the tokens under it as undecided. Problems
// (#else without #if, #if without #endif, an unclosed comment) are kept as
// "FILE:LINE: text".
class CTokens {
public:
    CTokens(std::string_view source, std::string fileName);
    ~CTokens();

    const CToken& peek();
    CToken next();  // End at the end, and again after it
    void skip() {
        if (peeked_) peeked_.reset();
        else fetch();
    }
    // Complete once next() has returned End.
    const std::vector<std::string>& errors() const { return errors_; }
    std::string where(uint32_t line) const;
    bool isMacro(std::string_view name) const { return !macros_.empty() && macros_.contains(std::string(name)); }

    // Shortcuts for a reader that looks for one construct in much other
    // text. Each passes over text only where reading it token by token could
    // change nothing but the line count: text with no directive, comment or
    // literal. Neither looks again at text it has looked at and could not
    // pass, so the reading stays linear in the source.
    //
    // Passes over the lines before the first line that holds `word` (as
    // part of any text), a directive, a comment or a literal; nothing while
    // a token is peeked.
    void skipLinesWithout(std::string_view word);
    // Passes over the peeked token and the rest of its declaration up to
    // and including ";" when the text between holds no bracket either but
    // one "{...}" and `skippable` holds for it; returns whether it did.
    bool skipPlainDeclaration(bool (*skippable)(std::string_view declaration));

private:
    struct Section {
        enum class State : uint8_t { True, False, Undecided } state;
        bool taken;          // a section of this chain has been true
        bool takenUnknown;   // a section of this chain was undecided
        std::string_view directive;
    };
    struct Scanner;

    CToken fetch();
    CToken end();
    void directive(std::vector<CToken> line, uint32_t lineNumber, std::string_view text);
    bool reading() const;
    bool startsLine(std::size_t pos) const;
    std::string_view undecided() const;

    std::string fileName_;
    std::string joined_;  // the source without continuations, when it has any
    std::string_view text_;  // the source or joined_
    std::vector<std::size_t> joins_;  // offsets in text_ where a continuation was
    std::size_t lookedAt_ = 0;  // the end of the text a shortcut looked at and did not pass
    std::unique_ptr<Scanner> scanner_;
    std::optional<CToken> peeked_;
    bool ended_ = false;
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::vector<CToken>> macros_;  // object-like; function-like have a "(" first
    std::vector<std::string> errors_;
};

}  // namespace torvex
