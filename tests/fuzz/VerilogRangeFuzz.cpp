// The width of a port range such as "[W-1:0]", with header parameters.
//
// Input: a parameter list, a line feed, then the range text. The width is
// between 1 and 2^32, or the range is refused with "Cannot evaluate range".
// It does not depend on which bound comes first, nor on blanks between
// tokens.

#include <stdexcept>

#include "FuzzTarget.h"
#include "ports/SourceText.h"
#include "ports/Verilog.h"

using namespace torvex;

namespace {

// The width, or -1 when the range is refused.
int64_t widthOf(const VerilogParser& parser, const std::string& range) {
    try {
        int64_t width = parser.evaluateRange(range);
        fuzz::check(width >= 1 && width <= (int64_t{1} << 32), "a width out of range for " + range);
        return width;
    } catch (const std::invalid_argument& e) {
        fuzz::check(std::string(e.what()).starts_with("Cannot evaluate range "), std::string("an unexpected refusal: ") + e.what());
        return -1;
    }
}

// A character that may touch a word without joining it: not part of a word,
// a based literal ('h), a system name ($clog2), a macro or an escaped name.
bool separates(char c) { return !isWordChar(c) && std::string_view("'$`\\.").find(c) == std::string_view::npos; }

// Blanks wherever a word meets an operator or a bracket.
std::string spreadOut(const std::string& text) {
    std::string spread;
    for (std::size_t i = 0; i < text.size(); ++i) {
        spread += text[i];
        bool boundary = i + 1 < text.size() && ((isWordChar(text[i]) && separates(text[i + 1])) ||
                                                (separates(text[i]) && isWordChar(text[i + 1])));
        if (boundary) spread += " \t"[spread.size() % 2];
    }
    return spread;
}

}  // namespace

TORVEX_FUZZ_TARGET(verilog_range) {
    const std::string_view input = fuzz::asText(data, size);
    const size_t split = std::min(input.find('\n'), input.size());
    const std::string parameters(input.substr(0, split));
    const std::string range(input.substr(std::min(split + 1, input.size())));

    VerilogParser parser("module m #(" + parameters + ") ();");
    const int64_t width = widthOf(parser, range);

    // Both properties hold for a plain "[msb:lsb]" text.
    if (range.size() < 2 || range.front() != '[' || range.back() != ']') return 0;
    const std::string inner = range.substr(1, range.size() - 2);
    const size_t colon = inner.find(':');
    if (colon == std::string::npos || inner.find(':', colon + 1) != std::string::npos) return 0;
    if (inner.find_first_of("[]?") != std::string::npos) return 0;  // "?" pairs with a ":" of its own
    // Tokens that run on past what rearranging puts after them: an escaped
    // name (up to a blank), a string, a directive (to the line's end), a comment.
    if (inner.find_first_of("\\\"`") != std::string::npos) return 0;
    if (inner.find("//") != std::string::npos || inner.find("/*") != std::string::npos) return 0;

    const std::string swapped = "[" + inner.substr(colon + 1) + ":" + inner.substr(0, colon) + "]";
    fuzz::check(widthOf(parser, swapped) == width, "swapping the bounds changed the width of " + range);
    fuzz::check(widthOf(parser, "[" + spreadOut(inner) + "]") == width, "blanks changed the width of " + range);
    return 0;
}
