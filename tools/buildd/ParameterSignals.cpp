/*
 * Places each part's parameters in the signal table and converts attribute texts to and from
 * numbers.
 */
#include "ParameterSignals.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "DesignError.h"

namespace torvex::buildd {

std::vector<PartSignals> addParameterSignals(const NetlistFile& netlist, SignalTable& table) {
    std::vector<PartSignals> parts;
    parts.reserve(netlist.parts.size());
    for (const NetlistPart& part : netlist.parts) {
        // The result holds one entry per part, in the netlist's order, so it can be indexed like
        // netlist.parts.
        PartSignals& signals = parts.emplace_back();
        for (const ParameterField& field : parameterFieldsOf(part.type)) {
            std::string value = part.text(field);
            signals.addressOf[field.key] =
                table.add({part.name + "." + field.key, field.type, value.empty() ? "0" : value, 0, true, true});
        }
        if (part.type == "VoltageAC") signals.outAddress = table.add({part.name + ".out", "Voltage", "0", 0, false, true});
    }
    return parts;
}

double numberOf(const std::string& component, const std::string& key, const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    // strtod reads only the leading number, so "4.7k" gives 4.7; text with no number at all leaves
    // end at begin.
    if (end == begin || !std::isfinite(value))
        throw DesignError(component + ": " + key + " is not a number: \"" + text + "\"");
    return value;
}

std::string shortest(double value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace torvex::buildd
