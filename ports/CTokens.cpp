/*
 * Turns C source into the tokens a compiler would see after its conditional directives, and
 * evaluates those directives itself. The constructor drops a byte order mark, joins
 * backslash-newline continuations into joined_ and points text_ at the text to read. The Scanner
 * then walks text_ one token at a time. fetch() skips blanks and comments and hands each line that
 * starts with '#' to directive(), which keeps the stack of open #if sections and the table of
 * #defines. fetch() returns a token only while no enclosing section is false. peek() and next()
 * share the one-token buffer peeked_, and the two shortcuts move the scanner's position directly,
 * recording in lookedAt_ how far they looked.
 */
#include "ports/CTokens.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <optional>

namespace torvex {
namespace {

bool isWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Letters, digits and underscores, looked up: the scanner asks for every character.
const std::array<bool, 256> WordChars = [] {
    std::array<bool, 256> table{};
    // Bytes 128 to 255 match no letter or digit here, so they end a word.
    for (int c = 0; c < 256; ++c) table[c] = isWordStart(static_cast<char>(c)) || isDigit(static_cast<char>(c));
    return table;
}();
// Indexed through unsigned char so that a negative char cannot index below the table.
bool isWord(char c) { return WordChars[static_cast<unsigned char>(c)]; }

// The first characters of the two-character punctuators.
const std::array<bool, 256> PairStarts = [] {
    std::array<bool, 256> table{};
    // Lets next() skip the scan of the pair list for most single-character punctuators.
    for (unsigned char c : std::string_view("&|<>=!#:-[]")) table[c] = true;
    return table;
}();

constexpr std::array<std::string_view, 13> TwoCharPunctuators = {"&&", "||", "<<", ">>", "<=", ">=", "==",
                                                                 "!=", "##", "::", "->", "[[", "]]"};

using Value = std::optional<int64_t>;  // nullopt: cannot be decided here

// A #if condition after macro expansion: C's operators and precedence on
// 64-bit integers.
class ConditionReader {
public:
    // Keeps a reference, so the token vector must outlive the reader; evaluate() keeps it alive
    // across read().
    explicit ConditionReader(const std::vector<CToken>& tokens) : tokens_(tokens) {}

    Value read() {
        Value value = conditional();
        // Leftover tokens count as a broken condition: in "1 2" the "2" is never consumed, so the
        // result is undecided.
        return at_ == tokens_.size() && !broken_ ? value : std::nullopt;
    }

private:
    // Both branches are always parsed so that at_ moves past them, even when the condition already
    // picks one; an undecided condition makes the whole result undecided.
    Value conditional() {
        Value condition = binary(0);
        if (!accept("?")) return condition;
        Value whenTrue = conditional();
        if (!accept(":")) broken_ = true;
        Value whenFalse = conditional();
        if (!condition) return std::nullopt;
        return *condition ? whenTrue : whenFalse;
    }

    // Punctuators that are not binary operators, such as ")", "?" or ":", get -1, which stops
    // binary() so its caller can accept them.
    static int precedence(std::string_view op) {
        static constexpr std::array<std::pair<std::string_view, int>, 18> table = {{
            {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4}, {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7}, {">", 7},
            {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10},
        }};
        for (const auto& [text, level] : table)
            if (text == op) return level;
        return -1;
    }

    // Precedence climbing: the right operand is read at level + 1, so operators of one level group
    // to the left. For "8-3-2", left is 8, binary(10) returns 3 and stops at the second "-",
    // giving 5; the loop then takes "-" 2, giving 3.
    Value binary(int minimum) {
        Value left = unary();
        while (at_ < tokens_.size() && tokens_[at_].kind == CToken::Kind::Punctuator) {
            std::string_view op = tokens_[at_].text;
            int level = precedence(op);
            if (level < minimum || level < 0) break;
            ++at_;
            Value right = binary(level + 1);
            left = apply(op, left, right);
        }
        return left;
    }

    static Value apply(std::string_view op, Value a, Value b) {
        // One known side decides && and ||, even when the other side is undecided: "'a' == 97 ||
        // 1" is 1.
        if (op == "&&" && ((a && !*a) || (b && !*b))) return 0;
        if (op == "||" && ((a && *a) || (b && *b))) return 1;
        if (!a || !b) return std::nullopt;
        // Arithmetic is done on unsigned copies so that overflow wraps instead of being undefined:
        // INT64_MAX + 1 gives INT64_MIN.
        uint64_t x = static_cast<uint64_t>(*a), y = static_cast<uint64_t>(*b);
        if (op == "&&") return *a && *b;
        if (op == "||") return *a || *b;
        if (op == "|") return static_cast<int64_t>(x | y);
        if (op == "^") return static_cast<int64_t>(x ^ y);
        if (op == "&") return static_cast<int64_t>(x & y);
        if (op == "==") return *a == *b;
        if (op == "!=") return *a != *b;
        if (op == "<") return *a < *b;
        if (op == ">") return *a > *b;
        if (op == "<=") return *a <= *b;
        if (op == ">=") return *a >= *b;
        // A shift count of 64 or more, including a negative count seen as unsigned, gives 0 for <<
        // and the sign fill for >>: 1 << -1 is 0.
        if (op == "<<") return y >= 64 ? 0 : static_cast<int64_t>(x << y);
        if (op == ">>") return y >= 64 ? (*a < 0 ? -1 : 0) : *a >> y;
        if (op == "+") return static_cast<int64_t>(x + y);
        if (op == "-") return static_cast<int64_t>(x - y);
        if (op == "*") return static_cast<int64_t>(x * y);
        // Only / and % get here; division by zero and INT64_MIN / -1 are left undecided instead of
        // trapping.
        if (*b == 0 || (*a == INT64_MIN && *b == -1)) return std::nullopt;
        return op == "/" ? *a / *b : *a % *b;
    }

    Value unary() {
        // Running out of tokens where an operand is due, as in "1 +", breaks the condition.
        if (at_ >= tokens_.size()) {
            broken_ = true;
            return std::nullopt;
        }
        const CToken& token = tokens_[at_++];
        if (token.isPunct("!") || token.isPunct("~") || token.isPunct("-") || token.isPunct("+")) {
            Value v = unary();
            if (!v) return v;
            if (token.text == "!") return !*v;
            if (token.text == "~") return ~*v;
            // Negated through unsigned so that -INT64_MIN wraps to INT64_MIN.
            return token.text == "-" ? static_cast<int64_t>(0 - static_cast<uint64_t>(*v)) : *v;
        }
        if (token.isPunct("(")) {
            Value v = conditional();
            if (!accept(")")) broken_ = true;
            return v;
        }
        if (token.kind == CToken::Kind::Number) return number(token.text);
        // Defined names were already replaced by expand(), so any identifier left here was never
        // defined.
        if (token.kind == CToken::Kind::Identifier) return 0;  // undefined names are 0
        // A character or string literal is only undecided; any other punctuator in operand place,
        // such as ")", breaks the condition.
        if (token.kind != CToken::Kind::Literal) broken_ = true;
        return std::nullopt;
    }

    static Value number(std::string_view text) {
        std::string digits(text);
        // Suffixes are dropped before the base is chosen: "0x1FUL" becomes "0x1F", read in base 16
        // as 31; "017" is read in base 8 as 15, and "0" alone in base 10.
        while (!digits.empty() && (digits.back() == 'u' || digits.back() == 'U' || digits.back() == 'l' || digits.back() == 'L'))
            digits.pop_back();
        int base = 10;
        std::size_t skip = 0;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) base = 16, skip = 2;
        else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'b' || digits[1] == 'B')) base = 2, skip = 2;
        else if (digits.size() > 1 && digits[0] == '0') base = 8, skip = 1;
        char* end = nullptr;
        const char* begin = digits.c_str() + skip;
        unsigned long long value = std::strtoull(begin, &end, base);
        if (end == begin || *end != '\0') return std::nullopt;  // a float or a malformed number
        return static_cast<int64_t>(value);
    }

    bool accept(std::string_view p) {
        if (at_ < tokens_.size() && tokens_[at_].isPunct(p)) {
            ++at_;
            return true;
        }
        return false;
    }

    const std::vector<CToken>& tokens_;
    std::size_t at_ = 0;
    // Set by a structural error; read() then returns undecided even if a value was worked out.
    bool broken_ = false;
};

}  // namespace

// Splits the logical text (continuations already joined) into tokens.
struct CTokens::Scanner {
    std::string_view text;
    const std::vector<std::size_t>& joins;  // logical offsets where a line continuation was removed
    std::size_t pos = 0;
    uint32_t newlines = 0;
    // Counts the joins at or before pos; since pos only moves forward, it only grows.
    std::size_t joinsBefore = 0;
    // The first unclosed comment or literal; once set, fetch() reports the end of the text.
    const char* unclosed = nullptr;
    uint32_t unclosedLine = 0;

    uint32_t line() {
        while (joinsBefore < joins.size() && joins[joinsBefore] <= pos) ++joinsBefore;
        return 1 + newlines + static_cast<uint32_t>(joinsBefore);
    }

    // Blanks and comments, stopping at a line end when `stopAtNewline`.
    void skipBlanks(bool stopAtNewline) {
        while (pos < text.size()) {
            char c = text[pos];
            if (c == '\n') {
                if (stopAtNewline) return;
                ++newlines;
                ++pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos;
            } else if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '/') {
                // Stops at the newline without taking it, so the line end is still counted and
                // still ends a directive.
                std::size_t end = text.find('\n', pos);
                pos = end == std::string_view::npos ? text.size() : end;
            } else if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
                std::size_t end = text.find("*/", pos + 2);
                if (end == std::string_view::npos && !unclosed) {
                    unclosed = "a comment";
                    unclosedLine = line();
                }
                std::size_t stop = end == std::string_view::npos ? text.size() : end + 2;
                // Newlines inside the comment are counted; an unclosed comment uses up the rest of
                // the text.
                for (std::size_t i = text.find('\n', pos); i < stop; i = text.find('\n', i + 1)) ++newlines;
                pos = stop;
            } else {
                return;
            }
        }
    }

    // Expects pos on a character that is not blank; callers run skipBlanks() first.
    CToken next() {
        uint32_t at = line();
        std::size_t start = pos;
        char c = text[pos];
        CToken::Kind kind = CToken::Kind::Punctuator;
        if (isWordStart(c)) {
            while (pos < text.size() && isWord(text[pos])) ++pos;
            kind = CToken::Kind::Identifier;
            // A prefix of at most two characters directly before a quote makes one literal, as in
            // L"x" or u8'x'; a longer name before a quote stays an identifier.
            if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'') && pos - start <= 2) {
                return literal(start, at);  // L"x", u8"x"
            }
        } else if (isDigit(c) || (c == '.' && pos + 1 < text.size() && isDigit(text[pos + 1]))) {
            // Digits, letters, dots and a sign right after e, E, p or P stay in one number, as the
            // C preprocessor reads it: "1e+5" is one token, and so is "0xe+1", which number() then
            // cannot read.
            while (pos < text.size() && (isWord(text[pos]) || text[pos] == '.' ||
                                         ((text[pos] == '+' || text[pos] == '-') && std::string_view("eEpP").find(text[pos - 1]) != std::string_view::npos)))
                ++pos;
            kind = CToken::Kind::Number;
        } else if (c == '"' || c == '\'') {
            return literal(start, at);
        } else {
            bool pair = false;
            if (pos + 1 < text.size() && PairStarts[static_cast<unsigned char>(c)]) {
                for (std::string_view p : TwoCharPunctuators) pair = pair || (p[0] == c && p[1] == text[pos + 1]);
            }
            // Every other punctuator is a single character, so "..." comes out as three "."
            // tokens.
            pos += pair ? 2 : 1;
        }
        // The text is a view into text_, valid only while this CTokens lives.
        return {kind, text.substr(start, pos - start), at, {}};
    }

    CToken literal(std::size_t start, uint32_t at) {
        char quote = text[pos++];
        while (pos < text.size() && text[pos] != quote && text[pos] != '\n') pos += text[pos] == '\\' ? 2 : 1;
        if (pos < text.size() && text[pos] == quote) ++pos;
        else if (!unclosed) {
            unclosed = quote == '"' ? "a string" : "a character literal";
            unclosedLine = at;
        }
        // An escape at the very end of the text can move pos past the end.
        pos = std::min(pos, text.size());
        return {CToken::Kind::Literal, text.substr(start, pos - start), at, {}};
    }
};

bool CTokens::startsLine(std::size_t pos) const {
    std::size_t before = pos == 0 ? std::string::npos : text_.find_last_not_of(" \t\r\f\v", pos - 1);
    // '#' starts a directive only when nothing but blanks comes before it on its line: in "a # b"
    // it is a punctuator.
    return before == std::string::npos || text_[before] == '\n';
}

// The source is read in place unless it has continuations to join.
CTokens::CTokens(std::string_view source, std::string fileName) : fileName_(std::move(fileName)) {
    if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
    std::size_t copied = 0;
    // A backslash directly before LF or CRLF is a continuation. The text before it is copied, the
    // offset of the removed break is recorded, and both the backslash and the line end are
    // dropped.
    for (std::size_t i = source.find('\\'); i != std::string_view::npos; i = source.find('\\', i + 1)) {
        std::size_t newline = source.substr(i + 1, 2) == "\r\n" ? 2 : source.substr(i + 1, 1) == "\n" ? 1 : 0;
        if (!newline) continue;
        if (joined_.empty()) joined_.reserve(source.size());
        joined_.append(source.substr(copied, i - copied));
        joins_.push_back(joined_.size());
        i += newline;
        copied = i + 1;
    }
    if (joins_.empty()) {
        // With no continuations, text_ views the caller's source directly, so that source must
        // outlive this object and its tokens.
        text_ = source;
    } else {
        joined_.append(source.substr(std::min(copied, source.size())));
        text_ = joined_;
    }
    // Built after joins_ and text_ are final, since the Scanner keeps a reference and a view to
    // them.
    scanner_ = std::make_unique<Scanner>(Scanner{text_, joins_});
}

namespace {

// What ends a stretch the shortcuts may pass over: a directive, a comment
// or a literal, and in a declaration also a bracket (a stray closing one
// changes where a list ends).
constexpr std::array<bool, 256> stopTable(std::string_view stops) {
    std::array<bool, 256> table{};
    for (char c : stops) table[static_cast<unsigned char>(c)] = true;
    return table;
}
// '/' stops the scan whether it begins a comment or divides.
constexpr std::array<bool, 256> LineStops = stopTable("#/\"'");
constexpr std::array<bool, 256> DeclarationStops = stopTable("#/\"'()[]{}");

}  // namespace

void CTokens::skipLinesWithout(std::string_view word) {
    Scanner& scanner = *scanner_;
    // A peeked token means the scanner is already past it. Text before lookedAt_ was looked at and
    // refused, and scanning it again would make the reading quadratic.
    if (peeked_ || word.empty() || scanner.pos < lookedAt_) return;
    const std::size_t from = scanner.pos;
    std::size_t stop = from;
    for (; stop < text_.size(); ++stop) {
        const char c = text_[stop];
        if (LineStops[static_cast<unsigned char>(c)]) break;
        if (c == word[0] && text_.compare(stop, word.size(), word) == 0) break;
    }
    // Up to the start of the stop's line: the tokens of that line are read as they stand.
    std::size_t to = stop;
    if (stop < text_.size()) {
        std::size_t newline = text_.rfind('\n', stop);
        // For "int a;\nfoo x;" with word "foo", stop is 7 and the newline at 6 makes to 7, so one
        // line is passed and counted.
        to = newline == std::string_view::npos || newline < from ? from : newline + 1;
    }
    // Later calls do nothing until token reading moves past the line of the stop.
    lookedAt_ = stop;
    // Continuations need no count here: line() finds them from pos.
    scanner.newlines += static_cast<uint32_t>(std::count(text_.begin() + from, text_.begin() + to, '\n'));
    scanner.pos = to;
}

bool CTokens::skipPlainDeclaration(bool (*skippable)(std::string_view declaration)) {
    Scanner& scanner = *scanner_;
    // Needs a peeked token other than End, because the declaration is taken to start with it.
    if (!peeked_ || peeked_->kind == CToken::Kind::End || scanner.pos < lookedAt_) return false;
    const std::size_t from = scanner.pos;  // just after the peeked token
    bool opened = false;
    bool closed = false;
    std::size_t end = from;
    // One '{' and then one '}' may appear; any other bracket, a second '{', '#', '/' or a quote
    // stops the scan. A ';' inside the braces ends the stretch early, so "struct S { int a; };" is
    // not passed.
    for (; end < text_.size() && text_[end] != ';'; ++end) {
        const char c = text_[end];
        if (c == '{' && !opened) opened = true;
        else if (c == '}' && opened && !closed) closed = true;
        else if (DeclarationStops[static_cast<unsigned char>(c)]) break;
    }
    // For "enum E { A, B };" with "enum" peeked, skippable is asked about " E { A, B }".
    if (end >= text_.size() || text_[end] != ';' || opened != closed || !skippable(text_.substr(from, end - from))) {
        // Recorded so neither shortcut looks at this stretch again.
        lookedAt_ = end;
        return false;
    }
    scanner.newlines += static_cast<uint32_t>(std::count(text_.begin() + from, text_.begin() + end, '\n'));
    scanner.pos = end + 1;
    // The peeked token goes with its declaration.
    peeked_.reset();
    return true;
}

// Defined here, where Scanner is a complete type, as std::unique_ptr needs for its deletion.
CTokens::~CTokens() = default;

const CToken& CTokens::peek() {
    // One token is buffered, so a later next() returns the same token.
    if (!peeked_) peeked_ = fetch();
    return *peeked_;
}

CToken CTokens::next() {
    if (!peeked_) return fetch();
    CToken token = *peeked_;
    peeked_.reset();
    return token;
}

CToken CTokens::fetch() {
    Scanner& scanner = *scanner_;
    while (true) {
        scanner.skipBlanks(false);
        // After an unclosed comment or literal, the rest of the text is not tokenised.
        if (scanner.pos >= text_.size() || scanner.unclosed) return end();
        if (text_[scanner.pos] == '#' && startsLine(scanner.pos)) {
            uint32_t line = scanner.line();
            std::size_t start = scanner.pos;
            std::vector<CToken> words;
            while (true) {
                scanner.skipBlanks(true);
                if (scanner.pos >= text_.size() || text_[scanner.pos] == '\n') break;
                // Tokens of the directive line itself, "#" first, read to the line end; comments
                // inside are skipped.
                words.push_back(scanner.next());
            }
            // The directive's text from '#' to its line end, kept as a view for sections and
            // messages.
            std::string_view text(text_.data() + start, scanner.pos - start);
            while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
            directive(std::move(words), line, text);
            continue;
        }
        CToken token = scanner.next();
        // Tokens in false sections are still scanned so their directives and literal ends are
        // seen, but they are not returned.
        if (reading()) {
            token.undecided = undecided();
            return token;
        }
    }
}

// At the end, once: what was left open.
CToken CTokens::end() {
    Scanner& scanner = *scanner_;
    // Errors are added only on the first call; later calls return End with the current line.
    if (!ended_) {
        ended_ = true;
        if (scanner.unclosed) errors_.push_back(where(scanner.unclosedLine) + scanner.unclosed + " is not closed");
        // Only the innermost unclosed section is named.
        if (!sections_.empty()) errors_.push_back(where(scanner.line()) + "'" + std::string(sections_.back().directive) + "' without #endif");
    }
    return {CToken::Kind::End, {}, scanner.line(), {}};
}

std::string CTokens::where(uint32_t line) const {
    return (fileName_.empty() ? "line " : fileName_ + ":") + std::to_string(line) + ": ";
}

bool CTokens::reading() const {
    return sections_.empty() || std::none_of(sections_.begin(), sections_.end(), [](const Section& s) { return s.state == Section::State::False; });
}

std::string_view CTokens::undecided() const {
    for (auto s = sections_.rbegin(); s != sections_.rend(); ++s)
        if (s->state == Section::State::Undecided) return s->directive;
    return {};
}

void CTokens::directive(std::vector<CToken> words, uint32_t line, std::string_view text) {
    // words[0] is the "#"; a lone "#" does nothing.
    if (words.size() < 2) return;  // "#" alone
    std::string_view name = words[1].text;
    std::vector<CToken> rest(words.begin() + 2, words.end());
    using State = Section::State;

    // Expands object-like macros; a function-like one cannot be decided here.
    std::function<bool(const std::vector<CToken>&, std::vector<CToken>&, int)> expand =
        [&](const std::vector<CToken>& in, std::vector<CToken>& out, int depth) {
            if (depth > 32) return false;
            for (std::size_t i = 0; i < in.size(); ++i) {
                const CToken& t = in[i];
                // "defined X" and "defined(X)" become 1 or 0 before expansion, so X itself is not
                // expanded.
                if (t.is("defined")) {
                    bool parenthesised = i + 1 < in.size() && in[i + 1].isPunct("(");
                    std::size_t at = i + (parenthesised ? 2 : 1);
                    if (at >= in.size() || in[at].kind != CToken::Kind::Identifier) return false;
                    out.push_back({CToken::Kind::Number, macros_.contains(std::string(in[at].text)) ? "1" : "0", t.line, {}});
                    i = at + (parenthesised ? 1 : 0);
                    continue;
                }
                auto macro = t.kind == CToken::Kind::Identifier ? macros_.find(std::string(t.text)) : macros_.end();
                if (macro == macros_.end()) {
                    out.push_back(t);
                } else if (!macro->second.empty() && macro->second.front().isPunct("(") && macro->second.front().line == 0) {
                    return false;
                } else {
                    out.push_back({CToken::Kind::Punctuator, "(", t.line, {}});
                    if (!expand(macro->second, out, depth + 1)) return false;
                    out.push_back({CToken::Kind::Punctuator, ")", t.line, {}});
                }
            }
            return true;
        };
    auto evaluate = [&]() -> Value {
        std::vector<CToken> expanded;
        if (!expand(rest, expanded, 0)) return std::nullopt;
        return ConditionReader(expanded).read();
    };
    auto open = [&](Value value) {
        bool outer = reading();
        // Inside a false section every new section is false and counts as taken, so its #elif and
        // #else never open.
        State state = !outer ? State::False : !value ? State::Undecided : *value ? State::True : State::False;
        sections_.push_back({state, !outer || (value && *value), !value, text});
    };

    if (name == "if") {
        // Conditions inside a false section are not evaluated.
        open(reading() ? evaluate() : Value(0));
    } else if (name == "ifdef" || name == "ifndef") {
        // With no name, #ifdef opens a false section and #ifndef a true one.
        bool defined = !rest.empty() && macros_.contains(std::string(rest.front().text));
        open(defined == (name == "ifdef"));
    } else if (name == "elif" || name == "else") {
        if (sections_.empty()) {
            errors_.push_back(where(line) + "#" + std::string(name) + " without #if");
            return;
        }
        // Only the enclosing sections decide this; the last section's own state is about to be
        // replaced.
        bool outer = std::none_of(sections_.begin(), sections_.end() - 1, [](const Section& s) { return s.state == State::False; });
        Section& section = sections_.back();
        // Later errors and undecided marks name the #elif or #else, not the #if.
        section.directive = text;
        if (!outer || section.taken) {
            section.state = State::False;
            return;
        }
        Value value = name == "else" ? Value(1) : evaluate();
        if (!value) section.state = State::Undecided;
        else if (*value) section.state = section.takenUnknown ? State::Undecided : State::True;
        else section.state = State::False;
        // An undecided value leaves taken false, so later branches are still weighed.
        section.taken = value && *value;  // no later section can be taken
        section.takenUnknown = section.takenUnknown || !value;
    } else if (name == "endif") {
        if (sections_.empty()) errors_.push_back(where(line) + "#endif without #if");
        else sections_.pop_back();
    } else if (!reading()) {
        return;
    } else if (name == "define" && !rest.empty()) {
        const CToken& macro = rest.front();
        std::vector<CToken> body(rest.begin() + 1, rest.end());
        // Function-like only when "(" directly follows the name in the text: "#define F(x)" is,
        // "#define F (x)" is an object-like macro with body "(x)".
        bool functionLike = !body.empty() && body.front().isPunct("(") && body.front().text.data() == macro.text.data() + macro.text.size();
        if (functionLike) body = {{CToken::Kind::Punctuator, "(", 0, {}}};  // a marker: line 0
        // A later #define of the same name replaces the earlier body; body tokens are views into
        // text_.
        macros_[std::string(macro.text)] = std::move(body);
    } else if (name == "undef" && !rest.empty()) {
        macros_.erase(std::string(rest.front().text));
    }
}

}  // namespace torvex
