/*
 * Scans comment-free Verilog for the first module header by index arithmetic, without a regex
 * engine. The constructor first finds the last ")" followed by ";", since no header can end after
 * it. find then walks each "module" word, reads the name and an optional "#(...)" parameter list,
 * and hands the port list's opening index to header, which cuts the views at the first ")" + ";".
 * Parameter-list ends come from a cache that relies on the "module" matches arriving in increasing
 * order.
 */
#include "netlist/ModuleHeader.h"

#include "netlist/SourceText.h"

namespace torvex {
namespace {

std::size_t skipSpaces(std::string_view text, std::size_t i) {
    while (i < text.size() && isSpaceChar(text[i])) ++i;
    return i;
}

class ModuleHeaderScanner {
public:
    explicit ModuleHeaderScanner(std::string_view code) : code_(code), lastPortListEnd_(findLastPortListEnd()) {}

    std::optional<ModuleHeader> find() {
        if (lastPortListEnd_ == npos) return std::nullopt;  // no ")" + ";" anywhere: no header can end
        for (std::size_t at = code_.find("module"); at != npos; at = code_.find("module", at + 1)) {
            // The "module" must start a word, so "submodule" is skipped.
            if (at > 0 && isWordChar(code_[at - 1])) continue;
            std::size_t i = at + 6;
            // At least one space must follow, as \s+ demands, so "module(" and "modules" are no
            // match.
            if (i >= code_.size() || !isSpaceChar(code_[i])) continue;
            i = skipSpaces(code_, i);
            std::size_t nameStart = i;
            while (i < code_.size() && isWordChar(code_[i])) ++i;
            if (i == nameStart) continue;
            std::string_view name = code_.substr(nameStart, i - nameStart);
            i = skipSpaces(code_, i);
            if (i < code_.size() && code_[i] == '#') {
                std::size_t open = skipSpaces(code_, i + 1);
                if (open >= code_.size() || code_[open] != '(') continue;
                std::size_t close = firstParameterListEnd(open + 1);
                if (close == npos) continue;
                std::size_t portsOpen = skipSpaces(code_, close + 1);
                // Once a parameter list closes, this candidate is the answer: "module m #(W=8)
                // (a);" gives the name "m", the parameters "W=8" and the ports "a".
                return header(name, code_.substr(open + 1, close - open - 1), portsOpen);
            }
            // A "(" at or past the last ")" + ";" has nothing left to close it, so the search
            // moves on to the next "module".
            if (i < code_.size() && code_[i] == '(' && i < lastPortListEnd_) return header(name, {}, i);
        }
        return std::nullopt;
    }

private:
    static constexpr std::size_t npos = std::string_view::npos;

    ModuleHeader header(std::string_view name, std::string_view parameters, std::size_t portsOpen) const {
        std::size_t end = portListEnd(portsOpen + 1);
        return {name, parameters, code_.substr(portsOpen + 1, end - portsOpen - 1)};
    }

    bool endsPortList(std::size_t i) const {
        if (code_[i] != ')') return false;
        std::size_t next = skipSpaces(code_, i + 1);
        return next < code_.size() && code_[next] == ';';
    }

    // The first ")" followed by spaces and ";" at or after `from`.
    std::size_t portListEnd(std::size_t from) const {
        std::size_t i = code_.find(')', from);
        while (i != npos && !endsPortList(i)) i = code_.find(')', i + 1);
        return i;
    }

    // Walks backwards, remembering whether the nearest non-space character to the right is ";": in
    // "x) ;" the ";" sets the flag, the space leaves it, and the ")" at index 1 is returned.
    std::size_t findLastPortListEnd() const {
        bool semicolonFollows = false;
        for (std::size_t i = code_.size(); i-- > 0;) {
            if (code_[i] == ')' && semicolonFollows) return i;
            if (!isSpaceChar(code_[i])) semicolonFollows = code_[i] == ';';
        }
        return npos;
    }

    // The first ")" at or after `from` that can close a parameter list: one
    // followed by spaces and the "(" of a port list that a later ")" + ";"
    // closes. Queries come in increasing order, so the answer is kept and the
    // text is scanned once overall.
    std::size_t firstParameterListEnd(std::size_t from) {
        if (parameterListEndKnown_ && (parameterListEnd_ == npos || parameterListEnd_ >= from)) return parameterListEnd_;
        std::size_t i = code_.find(')', from);
        while (i != npos && i < lastPortListEnd_) {
            std::size_t next = skipSpaces(code_, i + 1);
            // The "(" must lie before the last ")" + ";" so that a port list can still close after
            // it.
            if (next < lastPortListEnd_ && code_[next] == '(') break;
            i = code_.find(')', i + 1);
        }
        parameterListEnd_ = i != npos && i < lastPortListEnd_ ? i : npos;
        parameterListEndKnown_ = true;
        return parameterListEnd_;
    }

    std::string_view code_;
    std::size_t lastPortListEnd_;
    std::size_t parameterListEnd_ = npos;
    bool parameterListEndKnown_ = false;
};

}  // namespace

std::optional<ModuleHeader> findModuleHeader(std::string_view code) { return ModuleHeaderScanner(code).find(); }

}  // namespace torvex
