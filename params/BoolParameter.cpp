/*
 * Maps text and numbers to one flag and the flag to a single register word, 1 or 0; the two set
 * overloads, read and fastRead are the only writers of value.
 */
#include "params/BoolParameter.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace torvex {

namespace {

std::optional<bool> parseBool(std::string text) {
    // Lowers a copy only; no blanks are trimmed, so " true" is refused.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return std::nullopt;
}

}  // namespace

CheckResult BoolParameter::setAndCheck(const std::string& text) {
    // Parses here only to pick the message; set parses the text again and stores it.
    if (!parseBool(text)) return {"Value error", false};
    return {"", set(text)};
}

bool BoolParameter::set(const std::string& text) {
    std::optional<bool> parsed = parseBool(text);
    if (!parsed) return false;
    value = *parsed;
    return true;
}

bool BoolParameter::set(double x) {
    value = x != 0.0;
    return true;
}

std::vector<Register> BoolParameter::generateRegisters() const {
    return {Register{static_cast<uint32_t>(address), value ? 1u : 0u}};
}

void BoolParameter::read(const std::vector<Register>& registers) {
    // The qualified call is not virtual, so a kind derived from this one keeps this decoding in
    // read.
    for (const Register& reg : registers) BoolParameter::fastRead(reg);
}

void BoolParameter::fastRead(const Register& reg) {
    if (holds(reg)) value = reg.value != 0;
}

}  // namespace torvex
