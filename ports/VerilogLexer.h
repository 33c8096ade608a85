#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvex {

enum class TokenKind : uint8_t {
    End,
    Identifier,   // also keywords; an escaped identifier without its backslash
    SystemName,   // $clog2
    Number,       // 12, 1_000, 1.5
    BasedNumber,  // 'hFF, 'sb101 (a size before it is a Number of its own)
    String,
    Directive,    // `define, `WIDTH: the name without the backquote
    Operator,
    Unclosed,     // a comment, attribute or string running off its end: the text says which
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view text;
    uint32_t line = 0;
    const std::string* file = nullptr;  // the file the token came from or was expanded in

    bool is(std::string_view word) const { return kind == TokenKind::Identifier && text == word; }
    bool isOp(std::string_view op) const { return kind == TokenKind::Operator && text == op; }
};

// Where a reader takes its tokens from.
class TokenSource {
public:
    virtual ~TokenSource() = default;
    virtual const Token& peek() = 0;
    virtual Token next() = 0;
};

// Tokens read before, read again; End after the last.
class TokenList : public TokenSource {
public:
    explicit TokenList(const std::vector<Token>& tokens) : tokens_(tokens) {}
    const Token& peek() override { return next_ < tokens_.size() ? tokens_[next_] : end_; }
    Token next() override { return next_ < tokens_.size() ? tokens_[next_++] : end_; }

private:
    const std::vector<Token>& tokens_;
    std::size_t next_ = 0;
    Token end_;
};

// Splits Verilog text into tokens, dropping blanks, comments and attributes
// ("(* keep *)"). Never fails: a character that starts no token is an
// operator token of its own, so text inside a skipped `ifdef section may be
// anything.
class VerilogLexer {
public:
    VerilogLexer(std::string_view text, const std::string* file, uint32_t firstLine = 1)
        : text_(text), file_(file), line_(firstLine) {}

    Token next();

    // The rest of the current line for a directive, with backslash-newline
    // continuations joined and comments removed; the lexer moves past it.
    std::string restOfLine();

    // True when the next character, without blanks before it, is `c`.
    bool nextCharIs(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

    uint32_t line() const { return line_; }
    const std::string* file() const { return file_; }

private:
    void skipBlanksAndComments();
    std::size_t closeOf(std::string_view closer, std::size_t from, const char* what);
    bool skipAttribute();
    Token make(TokenKind kind, std::size_t start, uint32_t line) const;
    Token number(std::size_t start);
    Token basedNumber(std::size_t start);
    Token operatorToken(std::size_t start);

    std::string_view text_;
    const std::string* file_;
    std::size_t pos_ = 0;
    uint32_t line_;
    const char* unclosed_ = nullptr;  // what ran off its end while skipping
    uint32_t unclosedLine_ = 0;
};

inline bool isIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
inline bool isIdentifierChar(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9') || c == '$'; }

}  // namespace torvex
