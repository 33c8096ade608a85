#include "netlist/CParser.h"

#include <iostream>
#include <optional>
#include <string_view>

#include "netlist/Regex.h"
#include "netlist/SourceText.h"

namespace torvex {
namespace {

// The body stops at the enumeration's own closing brace, so an unrelated
// enumeration before a port enumeration is never taken for ports.
const Regex& portEnumPattern() {
    static const Regex pattern(
        R"(\btypedef\s+enum\s*\{([^}]*)\}\s*(AnalogInputs|DigitalInputs|AnalogOutputs|DigitalOutputs)\s*;)");
    return pattern;
}

// The enumerator names of an enumeration body: the first word of each
// comma-separated entry, so "AIN0 = 0" names AIN0 only.
std::vector<std::string_view> enumeratorNames(std::string_view body) {
    std::vector<std::string_view> names;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t comma = body.find(',', start);
        std::size_t end = comma == std::string_view::npos ? body.size() : comma;
        std::vector<std::string_view> words = wordsOf(body.substr(start, end - start));
        if (!words.empty()) names.push_back(words.front());
        start = end + 1;
    }
    return names;
}

}  // namespace

CParser::CParser(const std::string& source) {
    try {
        std::string code = removeComments(source);
        std::size_t from = 0;
        while (std::optional<RegexMatch> match = portEnumPattern().search(code, from)) {
            std::string_view kind = (*match)[2];
            bool input = kind == "AnalogInputs" || kind == "DigitalInputs";
            bool analog = kind == "AnalogInputs" || kind == "AnalogOutputs";
            for (std::string_view name : enumeratorNames((*match)[1])) {
                Port port{input ? "input" : "output", "", analog ? 32 : 1, std::string(name)};
                (input ? inputs_ : outputs_).push_back(port);
                ports_.push_back(std::move(port));
            }
            from = match->end;
        }
    } catch (const std::exception& e) {
        errors_.push_back(std::string("Cannot read the port enumerations: ") + e.what());
        std::cerr << errors_.back() << std::endl;
    }
    if (ports_.empty()) std::cerr << "No valid enum port declarations found in the provided code." << std::endl;
}

}  // namespace torvex
