/*
 * Reads Verilog source module by module, collecting each module's name, parameter values and ports
 * with their direction, type and width, and turning whatever it cannot read into messages instead
 * of stopping. VerilogModuleReader::next pulls tokens from a VerilogPreprocessor, skips primitives
 * and anything outside modules, and hands each module keyword to a ModuleParser, or skips the
 * module when another name is wanted. The parser reads the header (parameters and one of three
 * port-list forms), then scans the body for direction, net and parameter declarations at the
 * outermost level, jumping over functions, tasks, generate and specify blocks. Ports wait as
 * PendingPort records and get their widths only in finish, once every parameter is known. A module
 * keyword met before endmodule is handed back through carried_ so the next call starts there.
 */
#include "ports/VerilogModuleReader.h"

#include <algorithm>
#include <array>

namespace torvex {
namespace {

// Words that open a declaration item in the body and may start a port's type; they carry no width,
// so such a declaration is one bit unless a range follows.
constexpr std::array<std::string_view, 16> NetTypes = {"wire", "tri",  "tri0",  "tri1", "triand", "trior",
                                                       "trireg", "wand", "wor", "uwire", "supply0", "supply1",
                                                       "reg",  "logic", "bit",  "var"};

struct FixedType {
    std::string_view word;
    int width;
    bool isSigned;
};
// A fixed width stands only without a packed range: widthOf lets the first range replace it, so
// "integer [7:0]" takes the range's width, not 32.
constexpr std::array<FixedType, 6> FixedTypes = {
    {{"integer", 32, true}, {"int", 32, true}, {"time", 64, false}, {"byte", 8, true}, {"shortint", 16, true}, {"longint", 64, true}}};

// The reserved words of Verilog-2005: never a name.
constexpr std::array<std::string_view, 124> Keywords = {
    "always", "and", "assign", "automatic", "begin", "buf", "bufif0", "bufif1", "case", "casex", "casez", "cell",
    "cmos", "config", "deassign", "default", "defparam", "design", "disable", "edge", "else", "end", "endcase",
    "endconfig", "endfunction", "endgenerate", "endmodule", "endprimitive", "endspecify", "endtable", "endtask",
    "event", "for", "force", "forever", "fork", "function", "generate", "genvar", "highz0", "highz1", "if",
    "ifnone", "incdir", "include", "initial", "inout", "input", "instance", "integer", "join", "large", "liblist",
    "library", "localparam", "macromodule", "medium", "module", "nand", "negedge", "nmos", "nor",
    "noshowcancelled", "not", "notif0", "notif1", "or", "output", "parameter", "pmos", "posedge", "primitive",
    "pull0", "pull1", "pulldown", "pullup", "pulsestyle_ondetect", "pulsestyle_onevent", "rcmos", "real",
    "realtime", "reg", "release", "repeat", "rnmos", "rpmos", "rtran", "rtranif0", "rtranif1", "scalared",
    "showcancelled", "signed", "small", "specify", "specparam", "strong0", "strong1", "supply0", "supply1",
    "table", "task", "time", "tran", "tranif0", "tranif1", "tri", "tri0", "tri1", "triand", "trior", "trireg",
    "unsigned", "use", "uwire", "vectored", "wait", "wand", "weak0", "weak1", "while", "wire", "wor", "xnor", "xor"};

// Used by finish so that a port name holds only letters, digits and underscores; '$' and any other
// character fail.
bool isPlainNameChar(char c) { return isIdentifierChar(c) && c != '$'; }

// An identifier that is no reserved word.
bool isName(const Token& t) {
    // std::binary_search needs Keywords in ascending order; a word added out of order may not be
    // found and would pass as a name. Words outside the table, such as "logic", count as names.
    return t.kind == TokenKind::Identifier && !std::binary_search(Keywords.begin(), Keywords.end(), t.text);
}

bool isNetType(const Token& t) {
    if (t.kind != TokenKind::Identifier) return false;
    for (std::string_view word : NetTypes)
        if (t.text == word) return true;
    return false;
}

const FixedType* fixedType(const Token& t) {
    if (t.kind != TokenKind::Identifier) return nullptr;
    for (const FixedType& type : FixedTypes)
        if (t.text == type.word) return &type;
    return nullptr;
}

bool isDirection(const Token& t) { return t.is("input") || t.is("output") || t.is("inout"); }
// All three bracket kinds count alike: every depth counter in this file tracks nesting only, not
// which kind closes which.
bool isOpening(const Token& t) { return t.isOp("(") || t.isOp("[") || t.isOp("{"); }
bool isClosing(const Token& t) { return t.isOp(")") || t.isOp("]") || t.isOp("}"); }

// Tokens joined as they read: a blank between words, after commas and
// before a range.
std::string textOf(const std::vector<Token>& tokens) {
    std::string text;
    bool wordBefore = false;
    for (const Token& token : tokens) {
        // A based number is not a word, so it joins the size before it: "8" then "'hFF" gives
        // "8'hFF".
        bool word = token.kind != TokenKind::Operator && token.kind != TokenKind::BasedNumber;
        // Trace for input [ 7 : 0 ] a: "[" gets a blank after the word "input", "7", ":" and "0"
        // join with none, and "]" counts as a word end, so "a" gets one: "input [7:0] a".
        if (!text.empty() && ((wordBefore && (word || token.isOp("["))) || text.back() == ',')) text += ' ';
        text.append(token.text);
        wordBefore = word || token.isOp("]") || token.isOp(")");
        // Once the text passes 80 characters it is cut to 77 and "..." is added, 80 in all.
        if (text.size() > 80) return text.substr(0, 77) + "...";
    }
    return text;
}

// The expressions of one "[msb:lsb]", worked out once the module's
// parameters are all known (a port list may use parameters of the body).
struct Dimension {
    // Kept as tokens so widthOf can evaluate them later against the final parameter values.
    std::vector<Token> msb;
    std::vector<Token> lsb;
};

// Direction keywords aside, what a declaration says about its names.
struct PortType {
    std::string type;                   // the net or variable type word as written, or empty
    std::optional<int64_t> fixedWidth;  // of integer, time, ...
    std::vector<Dimension> dimensions;
    bool isSigned = false;
    bool real = false;

    // True for a fixed-width word or any packed range; an untyped or plain net type is not ranged
    // and counts as one bit.
    bool ranged() const { return fixedWidth || !dimensions.empty(); }
};

struct Width {
    int64_t bits = 1;
    std::string problem;
};

// Leftover tokens after a readable expression, as in "7 8", and syntax errors both give an unknown
// value, so a bad bound becomes a width problem rather than an exception.
ConstantValue valueOf(const std::vector<Token>& expression, const ParameterValues& parameters) {
    TokenList tokens(expression);
    try {
        ConstantValue value = readConstantExpression(tokens, parameters);
        if (tokens.peek().kind != TokenKind::End) return ConstantValue::unknown("not a constant expression");
        return value;
    } catch (const VerilogSyntaxError&) {
        return ConstantValue::unknown("not a constant expression");
    }
}

Width widthOf(const PortType& type, const ParameterValues& parameters) {
    // A real type gets no width; finish reports the port.
    if (type.real) return {1, "a real number has no width"};
    // __int128 keeps the running product from overflowing: bits is at most 2^32 after each check,
    // so multiplying it by any int64 range still fits.
    __int128 bits = type.fixedWidth.value_or(1);
    bool first = true;
    for (const Dimension& dimension : type.dimensions) {
        ConstantValue msb = valueOf(dimension.msb, parameters);
        ConstantValue lsb = valueOf(dimension.lsb, parameters);
        if (!msb.known() || !lsb.known()) return {1, !msb.known() ? msb.problem : lsb.problem};
        std::optional<int64_t> range = rangeWidth(msb, lsb);
        // The first range replaces the fixed width and later ones multiply: if rangeWidth gives 4
        // for [3:0] and 8 for [7:0], "[3:0][7:0]" is 32 bits.
        if (range) bits = first ? *range : bits * *range;
        // A range that rangeWidth cannot give reports the same message as a product over 2^32
        // bits.
        if (!range || bits > (__int128{1} << 32)) return {1, "a range wider than 2^32 bits"};
        first = false;
    }
    return {static_cast<int64_t>(bits), {}};
}

// A port while its declarations are being gathered; finish turns it into a Port once its width can
// be worked out.
struct PendingPort {
    Port port;
    bool directed = false;
    PortType type;
    std::string declaration;  // its text, for messages
    Token declared;           // where its direction was given, or where it was listed
};

// One module, from its name to "endmodule".
class ModuleParser {
public:
    ModuleParser(VerilogPreprocessor& tokens, VerilogModule& module) : tokens_(tokens), module_(module) {}

    // Returns a "module" keyword that came before this module's "endmodule".
    std::optional<Token> read() {
        std::vector<Token> recorded;
        // From here the tokens handed out are gathered into recorded; each reader clears it when
        // an item starts, so textOf(recorded) names the declaration in messages.
        tokens_.recordInto(&recorded);
        try {
            header(recorded);
            body(recorded);
        } catch (const VerilogSyntaxError& e) {
            // A syntax error ends this module: its message is stored, the rest is skipped, and
            // ports gathered so far still go through finish.
            fail(e.token, recorded, e.what());
            skipToEndmodule();
        }
        // recorded is local, so recording must stop before read returns.
        tokens_.recordInto(nullptr);
        finish();
        // Non-empty when a module keyword came before endmodule; next() starts the following
        // module from it.
        return std::move(carried_);
    }

private:
    void header(std::vector<Token>& recorded) {
        Token name = tokens_.next();
        if (!isName(name)) throw VerilogSyntaxError(name, "a module name expected");
        module_.name = std::string(name.text);
        if (accept("#")) {
            expect("(");
            // Header parameters without their own keyword start untyped; "#()" declares none.
            if (!accept(")")) parameterList(")", {});
        }
        // The first token picks the form: a direction means ANSI ports, "." the "(...)" form,
        // anything else a plain name list; "()" declares no ports.
        if (accept("(") && !accept(")")) {
            if (isDirection(tokens_.peek())) ansiPorts(recorded);
            else if (tokens_.peek().isOp(".")) declaredInBody();
            else listedPorts(recorded);
        }
        // Only the name stays recorded, so a missing ";" reads "cannot read '<name>'" instead of
        // quoting the whole header.
        recorded.assign(1, name);
        expect(";");
    }

    // "A = 1, B = 2, localparam C = 3" up to `close` (")" or ";"), each of
    // the given type until a "parameter" or "localparam" gives another.
    void parameterList(std::string_view close, PortType type) {
        while (true) {
            // A parameter or localparam keyword sets the type for this and following names;
            // without one the previous type carries on.
            if (tokens_.peek().is("parameter") || tokens_.peek().is("localparam")) {
                tokens_.next();
                type = declaredType();
            }
            Token name = tokens_.next();
            if (!isName(name)) throw VerilogSyntaxError(name, "a parameter name expected");
            expect("=");
            // Parameters read earlier are visible, so "B = A + 1" works when A came first.
            ConstantValue value = readConstantExpression(tokens_, module_.parameters);
            if (type.real) {
                value = ConstantValue::unknown("a real parameter");
            } else if (type.ranged()) {
                Width width = widthOf(type, module_.parameters);
                value = width.problem.empty() ? resized(value, static_cast<int>(std::min<int64_t>(width.bits, 64)), type.isSigned)
                                              : ConstantValue::unknown(width.problem);
            }
            // A second declaration of the same name replaces the first value.
            module_.parameters[std::string(name.text)] = value;
            if (accept(",")) continue;
            expect(close);
            return;
        }
    }

    // "[msb:lsb]": the two expressions' tokens. A ":" that closes a "?"
    // belongs to the expression.
    Dimension dimension() {
        Token open = tokens_.next();
        Dimension dimension;
        std::vector<Token>* part = &dimension.msb;
        int depth = 0;
        int questions = 0;
        while (true) {
            Token t = tokens_.next();
            if (t.kind == TokenKind::End) throw VerilogSyntaxError(open, "']' missing");
            // Checked before depth counting, so only an outermost "]" ends the range; in [a[1]:0]
            // the inner "]" closes its own bracket.
            if (depth == 0 && t.isOp("]")) break;
            if (isOpening(t)) ++depth;
            if (isClosing(t)) --depth;
            // Trace for [W > 8 ? W-1 : 7 : 0]: "?" raises questions to 1, the first ":" only
            // lowers it and stays in msb, the second splits, giving msb "W > 8 ? W-1 : 7" and lsb
            // "0".
            if (depth == 0 && t.isOp("?")) ++questions;
            if (depth == 0 && t.isOp(":")) {
                if (questions == 0 && part == &dimension.msb) {
                    part = &dimension.lsb;
                    continue;
                }
                if (questions > 0) --questions;
            }
            part->push_back(t);
        }
        if (part == &dimension.msb) dimension.lsb = dimension.msb;  // [N]: one bit
        // An empty bound, as in "[]" or "[:0]", is a syntax error.
        if (dimension.msb.empty() || dimension.lsb.empty()) throw VerilogSyntaxError(open, "a range bound missing");
        return dimension;
    }

    // After a direction, "parameter" or a net type: type words, signedness
    // and packed ranges.
    PortType declaredType(PortType type = {}) {
        // Type words and ranges in any order, up to the first token that is neither, which is left
        // unread.
        while (true) {
            const Token& t = tokens_.peek();
            if (t.isOp("[")) type.dimensions.push_back(dimension());
            else if (applyTypeWord(t, type)) tokens_.next();
            else return type;
        }
    }

    // False when `t` is no type word.
    static bool applyTypeWord(const Token& t, PortType& type) {
        if (isNetType(t)) {
            if (type.type.empty()) type.type = std::string(t.text);
        } else if (const FixedType* fixed = fixedType(t)) {
            type.type = std::string(fixed->word);
            type.fixedWidth = fixed->width;
            type.isSigned = fixed->isSigned;
        } else if (t.is("real") || t.is("realtime") || t.is("shortreal")) {
            type.type = std::string(t.text);
            type.real = true;
        } else if (t.is("signed") || t.is("unsigned")) {
            type.isSigned = t.is("signed");
        } else if (!t.is("vectored") && !t.is("scalared")) {
            return false;
        }
        return true;
    }

    // Direction, type and declaration text carry on to following names until another direction
    // appears, so "input [7:0] a, b" makes both 8-bit inputs. These ports never enter listed_, so
    // body declarations cannot change them.
    void ansiPorts(std::vector<Token>& recorded) {
        std::string direction;
        PortType type;
        std::string declaration;
        while (true) {
            if (isDirection(tokens_.peek())) {
                recorded.clear();
                direction = std::string(tokens_.next().text);
                type = declaredType();
                declaration = textOf(recorded);
            }
            Token name = portName();
            // ANSI ports are directed from the start; the name token gives message positions.
            pending_.push_back({{direction, type.type, 1, std::string(name.text)}, true, type, declaration, name});
            skipInitialValue();
            if (accept(",")) continue;
            expect(")");
            return;
        }
    }

    // A declared name; a second name after it means the first was a type
    // this reader does not know, and "[" an unpacked array.
    Token portName() {
        Token name = tokens_.next();
        if (!isName(name)) throw VerilogSyntaxError(name, "a port name expected");
        const Token& after = tokens_.peek();
        // E.g. "input mytype a": mytype is read as the name, and the identifier after it shows it
        // was an unknown type.
        if (after.kind == TokenKind::Identifier) throw VerilogSyntaxError(after, "unknown type " + std::string(name.text));
        if (after.isOp("[")) throw VerilogSyntaxError(after, "array ports are not supported");
        return name;
    }

    void skipInitialValue() {
        // The value is read only to move past it; a syntax error in it still throws.
        if (accept("=")) readConstantExpression(tokens_, module_.parameters);
    }

    // "(...)": the body's direction declarations give the ports.
    void declaredInBody() {
        // The form is read as three "." tokens; the body's direction declarations then create the
        // ports in their order.
        for (int dot = 0; dot < 3; ++dot) expect(".");
        expect(")");
        declaresPorts_ = true;
    }

    // "(a, b, c)": directions and widths come from the body.
    void listedPorts(std::vector<Token>& recorded) {
        while (true) {
            recorded.clear();
            Token name = tokens_.next();
            // A keyword is reported as a missing name; any other non-name, such as "{" or ".", is
            // a port expression.
            if (name.kind == TokenKind::Identifier && !isName(name)) throw VerilogSyntaxError(name, "a port name expected");
            if (!isName(name)) throw VerilogSyntaxError(name, "port expressions are not supported");
            const Token& after = tokens_.peek();
            // Anything after the name but "," or ")", as in "a[3]", is a port expression too.
            if (!after.isOp(",") && !after.isOp(")")) throw VerilogSyntaxError(after, "port expressions are not supported");
            if (listed_.contains(std::string(name.text))) throw VerilogSyntaxError(name, "a port listed twice");
            // Maps the name to its index in pending_, which keeps list order.
            listed_[std::string(name.text)] = pending_.size();
            pending_.push_back({{"", "", 1, std::string(name.text)}, false, {}, {}, name});
            if (accept(",")) continue;
            expect(")");
            return;
        }
    }

    // What a word means at the start of a module item.
    enum class Item { Other, Endmodule, Module, Open, Close, Skip, Direction, Declaration, Parameter };

    static Item itemOf(const Token& t) {
        // Built once on first use; its string_view keys point at string literals and the static
        // tables.
        static const std::unordered_map<std::string_view, Item> items = [] {
            std::unordered_map<std::string_view, Item> map;
            for (std::string_view w : {"begin", "fork", "case", "casex", "casez"}) map[w] = Item::Open;
            for (std::string_view w : {"end", "join", "join_any", "join_none", "endcase"}) map[w] = Item::Close;
            for (std::string_view w : {"function", "task", "generate", "specify"}) map[w] = Item::Skip;
            for (std::string_view w : {"input", "output", "inout"}) map[w] = Item::Direction;
            for (std::string_view w : NetTypes) map[w] = Item::Declaration;
            for (const FixedType& type : FixedTypes) map[type.word] = Item::Declaration;
            map["parameter"] = map["localparam"] = Item::Parameter;
            map["module"] = map["macromodule"] = Item::Module;
            map["endmodule"] = Item::Endmodule;
            return map;
        }();
        auto item = items.find(t.text);
        return item == items.end() ? Item::Other : item->second;
    }

    void body(std::vector<Token>& recorded) {
        // Nesting of begin, fork and case blocks; declarations are taken only at depth 0, so ones
        // inside procedural blocks are ignored.
        int depth = 0;
        while (true) {
            recorded.clear();
            Token t = tokens_.next();
            if (t.kind == TokenKind::End) return;  // nothing after the body is lost
            if (t.kind != TokenKind::Identifier) continue;
            switch (itemOf(t)) {
                case Item::Endmodule:
                    recorded.clear();
                    // The skip that follows stops at the next module keyword or endmodule.
                    if (depth > 0) throw VerilogSyntaxError(t, "a begin, fork or case is not closed");
                    return;
                case Item::Module:
                    // Saved so next() starts there; recorded is cleared so the message carries no
                    // "cannot read" part.
                    carried_ = t;
                    recorded.clear();
                    throw VerilogSyntaxError(t, "endmodule missing before the next module");
                case Item::Open: ++depth; break;
                // An extra closing word cannot take depth below zero.
                case Item::Close: depth = std::max(depth - 1, 0); break;
                // Jumps to the end word, e.g. "endfunction" for "function", so names declared
                // inside are never taken as ports.
                case Item::Skip: skipTo("end" + std::string(t.text)); break;
                case Item::Direction:
                    if (depth == 0) directionDeclaration(t, recorded);
                    break;
                case Item::Declaration:
                    if (depth == 0) netDeclaration(t, recorded);
                    break;
                case Item::Parameter:
                    if (depth == 0) parameterList(";", declaredType());
                    break;
                case Item::Other: break;
            }
        }
    }

    void skipTo(std::string_view keyword) {
        while (true) {
            Token t = tokens_.next();
            if (t.is(keyword)) return;
            if (t.kind == TokenKind::End || t.is("endmodule")) throw VerilogSyntaxError(t, std::string(keyword) + " missing");
        }
    }

    // "input [7:0] a, b;" in the body of a module without an ANSI port list.
    void directionDeclaration(const Token& direction, std::vector<Token>& recorded) {
        PortType type = declaredType();
        std::string declaration = textOf(recorded);
        while (true) {
            Token name = portName();
            PendingPort& port = listedPort(name);
            // In the "(...)" form listedPort creates the entry, so this check also catches a
            // direction given twice there.
            if (port.directed) throw VerilogSyntaxError(name, "the direction of " + std::string(name.text) + " is given twice");
            port.directed = true;
            // Messages about this port now point at its direction declaration instead of its place
            // in the list.
            port.declared = name;
            port.port.direction = std::string(direction.text);
            // An empty type keeps a type word set earlier by a net declaration.
            if (!type.type.empty()) port.port.type = type.type;
            // Only a ranged or real type replaces the stored one, so a direction's range always
            // wins: "output q; reg [7:0] q;" gives [7:0], "output [3:0] q; reg [7:0] q;" keeps
            // [3:0].
            if (type.ranged() || type.real) {
                port.type = type;
                port.declaration = declaration;
            }
            skipInitialValue();
            if (accept(",")) continue;
            expect(";");
            return;
        }
    }

    // A port of the list; with "(...)" the body declares them, in order.
    PendingPort& listedPort(const Token& name) {
        // The reference points into pending_ and stays valid only until the next port is appended.
        auto listed = listed_.find(std::string(name.text));
        if (listed != listed_.end()) return pending_[listed->second];
        // In the "(...)" form a name enters listed_ only here, so a net declaration before its
        // direction declaration gives it nothing.
        if (!declaresPorts_) throw VerilogSyntaxError(name, std::string(name.text) + " is not in the port list");
        listed_[std::string(name.text)] = pending_.size();
        return pending_.emplace_back(PendingPort{{"", "", 1, std::string(name.text)}, false, {}, {}, name});
    }

    // "reg [7:0] q;" gives a listed port declared without a range its width.
    void netDeclaration(const Token& typeWord, std::vector<Token>& recorded) {
        PortType first;
        applyTypeWord(typeWord, first);
        PortType type = declaredType(std::move(first));
        std::string declaration = textOf(recorded);
        // A delay, "#(...)" or one token such as "#5", is skipped.
        if (accept("#")) {  // a delay
            if (accept("(")) skipBalanced();
            else tokens_.next();
        }
        while (true) {
            Token name = tokens_.next();
            if (name.kind == TokenKind::Identifier && !isName(name)) throw VerilogSyntaxError(name, "a name expected");
            // A non-name, as with a drive strength "(strong0, weak1)", makes the rest a statement
            // skipped up to ";".
            if (name.kind != TokenKind::Identifier) return skipStatement(name);
            auto listed = listed_.find(std::string(name.text));
            if (listed != listed_.end()) {
                PendingPort& port = pending_[listed->second];
                // Fills only what is missing: the type word if none was given, the range if the
                // port has none.
                if (port.port.type.empty()) port.port.type = type.type;
                if (!port.type.ranged() && !port.type.real) {
                    port.type = type;
                    port.declaration = declaration;
                }
            }
            // Unpacked dimensions and initial values: any expression.
            Token t = tokens_.next();
            // Brackets are skipped whole so a comma inside "{a, b}" does not end the name; ","
            // goes on to the next name, ";" ends the declaration.
            while (!t.isOp(",") && !t.isOp(";")) {
                if (t.kind == TokenKind::End || t.is("endmodule")) throw VerilogSyntaxError(t, "';' missing");
                if (isOpening(t)) skipBalanced();
                t = tokens_.next();
            }
            if (t.isOp(";")) return;
        }
    }

    void skipStatement(Token t) {
        while (!t.isOp(";")) {
            if (t.kind == TokenKind::End || t.is("endmodule")) throw VerilogSyntaxError(t, "';' missing");
            if (isOpening(t)) skipBalanced();
            t = tokens_.next();
        }
    }

    // Past the closing bracket of one already opened.
    void skipBalanced() {
        // Starts at 1 for the opener already read; End before its closer is an error, while
        // endmodule is just another token here.
        int depth = 1;
        while (depth > 0) {
            Token t = tokens_.next();
            if (t.kind == TokenKind::End) throw VerilogSyntaxError(t, "a bracket is not closed");
            if (isOpening(t)) ++depth;
            if (isClosing(t)) --depth;
        }
    }

    void skipToEndmodule() {
        tokens_.recordInto(nullptr);
        if (carried_) return;
        // Stops at endmodule, or at a module keyword kept for next().
        for (Token t = tokens_.next(); t.kind != TokenKind::End; t = tokens_.next()) {
            if (t.is("endmodule")) return;
            if (t.is("module") || t.is("macromodule")) {
                carried_ = t;
                return;
            }
        }
    }

    void fail(const Token& at, const std::vector<Token>& recorded, const std::string& why) {
        // E.g. position, then "cannot read 'input [7:0]': ", then the reason; with nothing
        // recorded the reason follows the position directly.
        std::string message = VerilogPreprocessor::where(at);
        if (!recorded.empty()) message += "cannot read '" + textOf(recorded) + "': ";
        // Preprocessor errors are taken first so they come before this message.
        for (std::string& e : tokens_.takeErrors()) module_.errors.push_back(std::move(e));
        module_.errors.push_back(message + why);
    }

    void finish() {
        // Runs after a failure too, so every gathered port is either reported or kept.
        for (std::string& e : tokens_.takeErrors()) module_.errors.push_back(std::move(e));
        for (PendingPort& pending : pending_) {
            // Widths are worked out only now, with every parameter known, including ones declared
            // after the port.
            Width width = widthOf(pending.type, module_.parameters);
            // Each port gets at most one message, checked in this order; a port with any problem
            // is left out of module_.ports, which keeps pending_ order.
            if (!pending.directed) {
                module_.errors.push_back(VerilogPreprocessor::where(pending.declared) + "port " + pending.port.name +
                                         " has no direction declaration");
            } else if (!std::all_of(pending.port.name.begin(), pending.port.name.end(), isPlainNameChar)) {
                // Pads and nets are named after ports: letters, digits and underscores only.
                module_.errors.push_back(VerilogPreprocessor::where(pending.declared) + "port name " + pending.port.name +
                                         " is not a plain identifier");
            } else if (!width.problem.empty()) {
                module_.errors.push_back(VerilogPreprocessor::where(pending.declared) + "cannot work out the width of port " +
                                         pending.port.name + " in '" + pending.declaration + "': " + width.problem);
            } else {
                // An untyped port has no range and gets width 1.
                pending.port.width = width.bits;
                module_.ports.push_back(std::move(pending.port));
            }
        }
    }

    bool accept(std::string_view op) {
        if (!tokens_.peek().isOp(op)) return false;
        tokens_.next();
        return true;
    }

    void expect(std::string_view op) {
        // The token is consumed even when it does not match, and the error points at it.
        Token t = tokens_.next();
        if (!t.isOp(op)) throw VerilogSyntaxError(t, "'" + std::string(op) + "' expected");
    }

    VerilogPreprocessor& tokens_;
    VerilogModule& module_;
    std::vector<PendingPort> pending_;
    std::unordered_map<std::string, std::size_t> listed_;  // ports of a plain list by name
    std::optional<Token> carried_;
    bool declaresPorts_ = false;  // "(...)"
};

}  // namespace

VerilogModuleReader::VerilogModuleReader(std::string_view source, std::string fileName, IncludeReader includes)
    : tokens_(source, std::move(fileName), std::move(includes)) {}

std::optional<VerilogModule> VerilogModuleReader::next(std::string_view onlyNamed) {
    while (true) {
        // A keyword left from the previous module is used before any new token; std::exchange also
        // clears it.
        Token t = carried_ ? *std::exchange(carried_, std::nullopt) : tokens_.next();
        for (std::string& e : tokens_.takeErrors()) outsideErrors_.push_back(std::move(e));
        if (t.kind == TokenKind::End) return std::nullopt;
        if (t.is("module") || t.is("macromodule")) {
            VerilogModule module;
            // With another name wanted the module is skipped and returned with only its name,
            // taken from the token after the keyword.
            if (!onlyNamed.empty() && tokens_.peek().text != onlyNamed) {
                module.name = std::string(tokens_.peek().text);
                skipModule();
            } else {
                carried_ = ModuleParser(tokens_, module).read();
            }
            // Each call returns at most one module, parsed or skipped; nullopt comes only at the
            // end of input.
            return module;
        }
        // Primitive bodies are skipped to endprimitive so their tables are never read as items.
        if (t.is("primitive")) {
            while (t.kind != TokenKind::End && !t.is("endprimitive")) t = tokens_.next();
        }
    }
}

void VerilogModuleReader::skipModule() {
    for (Token t = tokens_.next(); t.kind != TokenKind::End; t = tokens_.next()) {
        if (t.kind != TokenKind::Identifier) continue;
        if (t.text == "endmodule") break;
        // A module keyword before endmodule is kept so the next call starts there.
        if (t.text == "module" || t.text == "macromodule") {
            carried_ = t;
            break;
        }
    }
    // A skipped module's record holds only its name, so its errors go to outsideErrors_.
    for (std::string& e : tokens_.takeErrors()) outsideErrors_.push_back(std::move(e));
}

}  // namespace torvex
