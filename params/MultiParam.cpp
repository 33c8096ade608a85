/*
 * Keeps one value across several QFloatParameter elements. Each change is tried on copies by
 * changeAll and committed only if every element accepts it; each element then encodes it into its
 * own register. Reads fan out to all elements, and each one filters by its own address. The first
 * element supplies the reported value, string and unit.
 */
#include "params/MultiParam.h"

#include <stdexcept>
#include <utility>

namespace torvex {

namespace {

// The register after `address`, wrapping like the 32-bit register address does.
int32_t nextAddress(int32_t address) { return static_cast<int32_t>(static_cast<uint32_t>(address) + 1u); }

const QFloatParameter& firstOf(const std::vector<QFloatParameter>& params) {
    // Thrown before params exists: the base class is built first, from the first element, so an
    // empty list must fail here.
    if (params.empty()) throw std::invalid_argument("a compound parameter needs at least one element");
    return params.front();
}

}  // namespace

MultiParam::MultiParam(std::vector<QFloatParameter> elements)
    : Parameter(firstOf(elements).getAddress(), firstOf(elements).getDisplayUnit()), params(std::move(elements)) {}

template <class Change>
bool MultiParam::changeAll(Change change) {
    std::vector<QFloatParameter> changed = params;
    for (QFloatParameter& element : changed) {
        // Stops at the first refusal; the copies are dropped and params stays as it was.
        if (!change(element)) return false;
    }
    params = std::move(changed);
    return true;
}

CheckResult MultiParam::setAndCheck(const std::string& text) {
    CheckResult result{"", true};
    changeAll([&](QFloatParameter& element) {
        // result keeps the last check run, so on success it is the last element's ok result.
        result = element.setAndCheck(text);
        return result.ok;
    });
    return result;
}

bool MultiParam::set(const std::string& text) {
    return changeAll([&](QFloatParameter& element) { return element.set(text); });
}

bool MultiParam::set(double x) {
    return changeAll([&](QFloatParameter& element) { return element.set(x); });
}

ValueRange MultiParam::valueRange() const {
    ValueRange range = params.front().valueRange();
    // For Resistance, [0, 65537] for the resistance element intersected with [1/65537, infinity]
    // for the conductance element gives [1/65537, 65537].
    for (const QFloatParameter& element : params) range = range.intersect(element.valueRange());
    return range;
}

std::vector<Register> MultiParam::generateRegisters() const {
    std::vector<Register> registers;
    for (const QFloatParameter& element : params) {
        std::vector<Register> own = element.generateRegisters();
        registers.insert(registers.end(), own.begin(), own.end());
    }
    return registers;
}

void MultiParam::read(const std::vector<Register>& registers) {
    for (QFloatParameter& element : params) element.read(registers);
}

Resistance::Resistance(int32_t address)
    : MultiParam({
          QFloatParameter(address, "Ohm", 1.0, 0.0, false, false),
          QFloatParameter(nextAddress(address), "S", 1.0, 0.0, true, false),
      }) {}

namespace {
// As an inverted scale it makes the word 65535 × 65537 × 2π × dt / T, and 65535 × 65537 is 2^32 −
// 1.
constexpr double kTwoPiTimes65537 = 411781.11547662853;
}

SinePeriod::SinePeriod(int32_t address, double stepTime)
    : MultiParam({
          QFloatParameter(address, "s", kTwoPiTimes65537 * stepTime, 0.0, true, false),
          QFloatParameter(nextAddress(address), "s", 1.0 / (65535.0 * stepTime), 0.0, false, false),
      }) {}

}  // namespace torvex
