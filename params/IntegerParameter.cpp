/*
 * Keeps a count as the raw 32-bit word: both set overloads clamp into 0 … 4294967295, and read and
 * fastRead copy the word back unchanged.
 */
#include "params/IntegerParameter.h"

#include <cmath>

#include "params/NumberText.h"

namespace torvex {

CheckResult IntegerParameter::setAndCheck(const std::string& text) { return {"", set(text)}; }

bool IntegerParameter::set(const std::string& text) {
    std::optional<int32_t> parsed = number_text::parseInt32(text);
    if (!parsed) return false;
    // "-5" stores 0 and "12abc" stores 12.
    value = *parsed < 0 ? 0u : static_cast<uint32_t>(*parsed);
    return true;
}

bool IntegerParameter::set(double x) {
    if (std::isnan(x) || x < 0.0) {
        value = 0;
    } else if (x > 4294967295.0) {
        value = 0xFFFFFFFFu;
    } else {
        // Through int64_t, so values above 2^31 convert without overflow: 3000000000.7 stores
        // 3000000000.
        value = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(x)));
    }
    return true;
}

std::vector<Register> IntegerParameter::generateRegisters() const {
    return {Register{static_cast<uint32_t>(address), value}};
}

void IntegerParameter::read(const std::vector<Register>& registers) {
    for (const Register& reg : registers) IntegerParameter::fastRead(reg);
}

void IntegerParameter::fastRead(const Register& reg) {
    if (holds(reg)) value = reg.value;
}

}  // namespace torvex
