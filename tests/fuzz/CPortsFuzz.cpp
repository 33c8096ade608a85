// A user's C block: any text. The parser never throws; every port it reports
// is an input or output of width 32 (analog) or 1 (digital), in the list of
// its direction.
//
// It never loses a declared port silently either: the text is also placed
// inside a port enumeration between two known enumerators, and then the
// block either has both of them, first and last, or an error. A "}" in the
// text could end the enumeration legitimately, so such texts are not tried.
//
// The parser passes over plain text in bulk; a comment before every line end
// and every ";" stops each of its shortcuts, and must change no port and no
// verdict (texts with block comments or backslashes, whose meaning the extra
// comments could change, are not tried).

#include "FuzzTarget.h"
#include "PortCheck.h"
#include "ports/CParser.h"

using namespace torvex;

namespace {

void checkParser(const CParser& parser) {
    fuzz::checkSplit(parser.getPorts(), {parser.getInputs(), parser.getOutputs()});
    for (const Port& port : parser.getPorts()) {
        fuzz::check(port.direction != "inout" && (port.width == 32 || port.width == 1) && port.type.empty(),
                    "a C port unlike any enumeration kind: " + port.name);
    }
}

}  // namespace

TORVEX_FUZZ_TARGET(c_ports) {
    const std::string_view text = fuzz::asText(data, size);
    const CParser whole{std::string(text)};
    checkParser(whole);

    if (text.find("/*") == std::string_view::npos && text.find('\\') == std::string_view::npos) {
        std::string tokenByToken;
        for (char c : text) {
            if (c == '\n' || c == ';') tokenByToken += " /**/";
            tokenByToken += c;
        }
        const CParser careful{tokenByToken};
        fuzz::check(careful.getPorts() == whole.getPorts() && careful.getErrors().empty() == whole.getErrors().empty(),
                    "text passed over in bulk read otherwise than token by token");
    }

    if (text.find('}') != std::string_view::npos) return 0;
    CParser parser("typedef enum { KNOWN_A,\n" + std::string(text) + "\n, KNOWN_Z } AnalogInputs;\n", "fz.c");
    checkParser(parser);
    if (!parser.getErrors().empty()) return 0;
    const std::vector<Port> ports = parser.getPorts();
    fuzz::check(!ports.empty() && ports.front().name == "KNOWN_A" && ports.back().name == "KNOWN_Z",
                "a declared port was lost without an error");
    return 0;
}
