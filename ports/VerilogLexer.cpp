/*
 * Splits Verilog source into tokens that are views into text_, tracking a position and a line
 * count. next is the entry point. It skips blanks, comments and attributes, then dispatches on the
 * first character to identifiers, system names and directives, numbers, based numbers, strings or
 * operators. A comment or attribute left open is recorded by closeOf and returned once as an
 * Unclosed token on the next call. restOfLine reads the remainder of a directive, joining
 * continued lines. The text must outlive the tokens.
 */
#include "ports/VerilogLexer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace torvex {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDecimal(char c) { return c >= '0' && c <= '9'; }
// Characters that may follow a base letter. Which digits are valid for the base is checked later,
// when the literal is evaluated.
bool isBasedDigit(char c) {
    return isDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '_' || c == 'x' || c == 'X' ||
           c == 'z' || c == 'Z' || c == '?';
}

// Longest operators first, so "<<<" is not read as "<<" and "<".
constexpr std::array<std::string_view, 23> Operators = {
    "<<<", ">>>", "===", "!==", "**", "<<", ">>", "<=", ">=", "==", "!=", "&&",
    "||",  "~&",  "~|",  "~^",  "^~", "->", "+:", "-:", "=>", "*>", "::"};

// The first characters of the operators of more than one character.
const std::array<bool, 256> OperatorStarts = [] {
    std::array<bool, 256> table{};
    // Marks the first character of each operator longer than one character.
    for (std::string_view op : Operators) table[static_cast<unsigned char>(op[0])] = true;
    return table;
}();

// memchr skips long runs without line ends at memory speed.
uint32_t newlinesIn(std::string_view text) {
    uint32_t count = 0;
    const char* end = text.data() + text.size();
    // Each memchr finds the next newline, and ++p steps past it.
    for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))); ++p) ++count;
    return count;
}

}  // namespace


Token VerilogLexer::make(TokenKind kind, std::size_t start, uint32_t line) const {
    return {kind, text_.substr(start, pos_ - start), line, file_};
}

void VerilogLexer::skipBlanksAndComments() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        // Newlines are counted only here; other blanks are just skipped.
        if (c == '\n') {
            ++line_;
            ++pos_;
        } else if (isBlank(c)) {
            ++pos_;
        } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
            // Stops at the newline without consuming it, so the next pass of the loop counts it.
            std::size_t end = text_.find('\n', pos_);
            pos_ = end == std::string_view::npos ? text_.size() : end;
        } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
            pos_ = closeOf("*/", pos_ + 2, "a block comment");
        } else if (c == '(' && skipAttribute()) {
        } else {
            return;
        }
    }
}

// "(* name = value *)" carries nothing the ports need. "@(*)" is no attribute.
bool VerilogLexer::skipAttribute() {
    // The text must start with "(*". When only blanks come before ')', as in @(*), the "(" is
    // returned as an ordinary operator.
    if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '*') return false;
    std::size_t i = pos_ + 2;
    while (i < text_.size() && isBlank(text_[i])) ++i;
    if (i >= text_.size() || text_[i] == ')') return false;
    pos_ = closeOf("*)", pos_ + 2, "an attribute");
    return true;
}

// The position after `closer`, counting lines on the way; the end of the
// text when it never comes, noting what was left open. A long comment is
// searched a block at a time and each block's lines counted while it is
// still in the processor's cache.
std::size_t VerilogLexer::closeOf(std::string_view closer, std::size_t from, const char* what) {
    constexpr std::size_t Block = 16 * 1024;
    const uint32_t lineBefore = line_;
    // `counted` is the position up to which newlines have been added to line_.
    std::size_t counted = pos_;
    std::size_t end = std::string_view::npos;
    for (std::size_t at = from; at < text_.size() && end == std::string_view::npos; at += Block) {
        const std::size_t blockEnd = std::min(text_.size(), at + Block);
        // A closer that starts in this block may end in the next.
        end = text_.substr(0, std::min(text_.size(), blockEnd + closer.size() - 1)).find(closer, at);
        // Lines are counted up to the end of the closer, or to the end of the block when none was
        // found.
        const std::size_t countTo = end == std::string_view::npos ? blockEnd : end + closer.size();
        line_ += newlinesIn(text_.substr(counted, countTo - counted));
        counted = countTo;
    }
    // Only the first open construct is kept until next() reports it, with the line where it
    // opened.
    if (end == std::string_view::npos && !unclosed_) {
        unclosed_ = what;
        unclosedLine_ = lineBefore;
    }
    const std::size_t stop = end == std::string_view::npos ? text_.size() : end + closer.size();
    // Counts whatever the loop did not, such as when `from` is already at the end of the text.
    line_ += newlinesIn(text_.substr(counted, stop - counted));
    return stop;
}

Token VerilogLexer::next() {
    skipBlanksAndComments();
    std::size_t start = pos_;
    uint32_t line = line_;
    // The open construct is reported before any other token. Its text is the description, and
    // std::exchange clears it so it is reported once.
    if (unclosed_) return {TokenKind::Unclosed, std::exchange(unclosed_, nullptr), unclosedLine_, file_};
    // At the end of the text, every later call returns another End token.
    if (pos_ >= text_.size()) return {TokenKind::End, {}, line, file_};
    char c = text_[pos_];
    if (isIdentifierStart(c)) {
        while (pos_ < text_.size() && isIdentifierChar(text_[pos_])) ++pos_;
        return make(TokenKind::Identifier, start, line);
    }
    // The token text leaves out the backslash; a backslash followed directly by a blank or the end
    // of the text becomes a one-character operator.
    if (c == '\\') {  // escaped identifier: up to the next blank
        ++pos_;
        while (pos_ < text_.size() && !isBlank(text_[pos_])) ++pos_;
        Token token = make(TokenKind::Identifier, start + 1, line);
        return token.text.empty() ? make(TokenKind::Operator, start, line) : token;
    }
    if (c == '$' || c == '`') {
        ++pos_;
        while (pos_ < text_.size() && isIdentifierChar(text_[pos_])) ++pos_;
        // A lone $ or ` becomes an operator token.
        if (pos_ == start + 1) return make(TokenKind::Operator, start, line);
        Token token = make(c == '$' ? TokenKind::SystemName : TokenKind::Directive, start, line);
        // A directive loses its backtick, but a system name keeps its $, which systemFunction
        // relies on when it compares "$clog2".
        if (c == '`') token.text.remove_prefix(1);
        return token;
    }
    if (isDecimal(c)) return number(start);
    if (c == '\'') return basedNumber(start);
    if (c == '"') {
        ++pos_;
        while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\n') pos_ += text_[pos_] == '\\' ? 2 : 1;
        if (pos_ < text_.size() && text_[pos_] == '"') {
            ++pos_;
            return make(TokenKind::String, start, line);
        }
        pos_ = std::min(pos_, text_.size());
        // A string cut off by a newline or by the end of the text is reported as Unclosed.
        return {TokenKind::Unclosed, "a string", line, file_};
    }
    return operatorToken(start);
}

// A fraction is read only when a digit follows the '.', and an exponent only when a digit follows
// the optional sign. So "1e" is the number "1" followed by the identifier "e". The quote of
// "8'hFF" is not read here, which leaves the size as a separate token.
Token VerilogLexer::number(std::size_t start) {
    while (pos_ < text_.size() && (isDecimal(text_[pos_]) || text_[pos_] == '_')) ++pos_;
    if (pos_ + 1 < text_.size() && text_[pos_] == '.' && isDecimal(text_[pos_ + 1])) {
        ++pos_;
        while (pos_ < text_.size() && (isDecimal(text_[pos_]) || text_[pos_] == '_')) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        std::size_t i = pos_ + 1;
        if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
        if (i < text_.size() && isDecimal(text_[i])) {
            pos_ = i;
            while (pos_ < text_.size() && isDecimal(text_[pos_])) ++pos_;
        }
    }
    return make(TokenKind::Number, start, line_);
}

// "'hFF", "'sd 12", "'b1": a base may be followed by blanks before its digits.
Token VerilogLexer::basedNumber(std::size_t start) {
    std::size_t i = pos_ + 1;
    if (i < text_.size() && (text_[i] == 's' || text_[i] == 'S')) ++i;
    char base = i < text_.size() ? text_[i] : '\0';
    // With no base letter, the token is the quote plus at most one following digit ('0, '1, 'x);
    // the evaluator treats it as unknown.
    if (std::string_view("bBoOdDhH").find(base) == std::string_view::npos || base == '\0') {
        ++pos_;  // '0, '1, 'x (unbased fills) or a stray quote
        if (pos_ < text_.size() && isBasedDigit(text_[pos_])) ++pos_;
        return make(TokenKind::BasedNumber, start, line_);
    }
    ++i;
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
    pos_ = i;
    while (pos_ < text_.size() && isBasedDigit(text_[pos_])) ++pos_;
    return make(TokenKind::BasedNumber, start, line_);
}

Token VerilogLexer::operatorToken(std::size_t start) {
    char c = text_[pos_];
    // Only these characters start an operator of more than one character.
    if (OperatorStarts[static_cast<unsigned char>(c)]) {
        // At most three characters are compared, the length of the longest operator. Because the
        // list is ordered longest first, the first match is the longest.
        std::string_view rest = text_.substr(pos_, 3);
        for (std::string_view op : Operators) {
            if (op[0] == c && rest.starts_with(op)) {
                pos_ += op.size();
                return make(TokenKind::Operator, start, line_);
            }
        }
    }
    ++pos_;
    return make(TokenKind::Operator, start, line_);
}

// Stops before the newline without consuming it. A backslash before \n or \r\n continues the line:
// it adds a newline to the result and counts the line. A // comment is dropped and a block comment
// becomes a space, with its lines counted. A string is copied whole, so // inside it is not a
// comment.
std::string VerilogLexer::restOfLine() {
    std::string line;
    while (pos_ < text_.size() && text_[pos_] != '\n') {
        char c = text_[pos_];
        if (c == '\\' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == '\n' || text_[pos_ + 1] == '\r')) {
            pos_ += text_[pos_ + 1] == '\r' && pos_ + 2 < text_.size() && text_[pos_ + 2] == '\n' ? 3 : 2;
            ++line_;
            line += '\n';
        } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
            while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
            std::size_t end = text_.find("*/", pos_ + 2);
            std::size_t stop = end == std::string_view::npos ? text_.size() : end + 2;
            for (std::size_t i = pos_; i < stop; ++i) line_ += text_[i] == '\n';
            pos_ = stop;
            line += ' ';
        } else if (c == '"') {
            std::size_t start = pos_++;
            while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\n') pos_ += text_[pos_] == '\\' ? 2 : 1;
            pos_ = std::min(pos_, text_.size());
            if (pos_ < text_.size() && text_[pos_] == '"') ++pos_;
            line.append(text_.substr(start, pos_ - start));
        } else {
            line += c;
            ++pos_;
        }
    }
    return line;
}

}  // namespace torvex
