/*
 * Parses and runs a small line program carried by a design image. After kMagic, each line that is
 * not blank and does not start with '#' becomes a sine, lag or copy Line, and a bad line throws
 * through failLine with its line number. step runs the lines in file order on every call and
 * writes integer words into the register array, so a later line sees what an earlier one wrote in
 * the same step. Registers are read and written as signed 32-bit values.
 */
#include "sim/DesignProgram.h"

#include "sim/ImageText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace torvex::sim {

namespace {

using text::splitWords;

[[noreturn]] void fail(size_t line, const std::string& what) { text::failLine(line, what); }

uint16_t parseAddress(std::string_view word, size_t line) {
    std::optional<uint16_t> address = text::registerAddress(word);
    if (!address) fail(line, "'" + std::string(word) + "' is not a register address (0 to 65535, decimal or 0x-hex)");
    return *address;
}

double parseNumber(std::string_view word, size_t line) {
    double value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must parse to a finite value: "2x" fails the end check, "inf" fails isfinite,
    // and an overflowing "1e400" fails with an error code.
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value))
        fail(line, "'" + std::string(word) + "' is not a number");
    return value;
}

uint16_t parseDestination(std::string_view word, size_t line) {
    uint16_t address = parseAddress(word, line);
    // Only destinations are kept out of the control block; sources may be any address.
    if (address < DesignProgram::kFirstUserAddress)
        fail(line, "destination " + std::string(word) + " lies in the control block (below 0x0100)");
    return address;
}

// Rounds half away from zero and saturates to the signed 32-bit range.
uint32_t toWord(double v) {
    // NaN becomes 0. Otherwise the result is rounded: 2.5 gives 3, -2.5 gives -3, and 3e9
    // saturates to 2147483647; negative results come back as two's complement words, so -1 is
    // 0xFFFFFFFF.
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    double r = std::round(v);
    if (r <= lo) return static_cast<uint32_t>(std::numeric_limits<int32_t>::min());
    if (r >= hi) return static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    return static_cast<uint32_t>(static_cast<int32_t>(r));
}

// Reads the word as signed, so 0xFFFFFFFF gives -1.
double signedValue(uint32_t word) { return static_cast<int32_t>(word); }

}  // namespace

DesignProgram::Line DesignProgram::parseLine(std::string_view text, size_t number) {
    auto words = splitWords(text);
    // words[0] exists because parse skips empty lines before calling here.
    std::string_view command = words[0];
    auto expect = [&](size_t count, const char* form) {
        if (words.size() != count) fail(number, std::string("expected '") + form + "'");
    };
    Line l{};
    if (command == "sine") {
        expect(4, "sine DST AMPLITUDE PERIOD_S");
        l.kind = Kind::Sine;
        l.dst = parseDestination(words[1], number);
        l.amplitude = parseNumber(words[2], number);
        l.seconds = parseNumber(words[3], number);
        // step divides by the period, so zero and negative periods are refused.
        if (l.seconds <= 0) fail(number, "the period must be greater than 0");
    } else if (command == "lag") {
        expect(4, "lag DST SRC TAU_S");
        l.kind = Kind::Lag;
        l.dst = parseDestination(words[1], number);
        l.src = parseAddress(words[2], number);
        l.seconds = parseNumber(words[3], number);
        // A zero time constant is allowed: alpha becomes 1 and the line copies its source.
        if (l.seconds < 0) fail(number, "the time constant must not be negative");
    } else if (command == "copy") {
        expect(3, "copy DST SRC");
        l.kind = Kind::Copy;
        l.dst = parseDestination(words[1], number);
        l.src = parseAddress(words[2], number);
    } else {
        fail(number, "unknown command '" + std::string(command) + "' (sine, lag or copy)");
    }
    return l;
}

DesignProgram DesignProgram::parse(std::span<const uint8_t> image) {
    DesignProgram program;
    std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
    // An image without the magic yields an empty program, whose step changes nothing.
    if (!text.starts_with(kMagic)) return program;
    text.remove_prefix(kMagic.size());
    size_t number = 1;
    while (!text.empty()) {
        ++number;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline; npos then consumes the rest of the text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        auto words = splitWords(line);
        if (words.empty() || words[0].starts_with('#')) continue;
        program.lines_.push_back(parseLine(line, number));
    }
    return program;
}

void DesignProgram::step(std::span<uint32_t> registers, double t, double dt) {
    for (Line& l : lines_) {
        switch (l.kind) {
        case Kind::Sine: {
            // For t >= 0 the phase lies in [0, 1): with a period of 1 s and t = 0.25 s the phase
            // is 0.25 and the register gets the full amplitude.
            double phase = std::fmod(t, l.seconds) / l.seconds;
            registers[l.dst] = toWord(l.amplitude * std::sin(2 * std::numbers::pi * phase));
            break;
        }
        case Kind::Lag: {
            // Follow the register when something else (the host) wrote it.
            if (!l.hasState || toWord(l.state) != registers[l.dst]) l.state = signedValue(registers[l.dst]);
            l.hasState = true;
            // alpha is cached per dt and recomputed only when the step length changes; with dt
            // equal to tau it is 1 - e^-1, about 0.632.
            if (l.alphaDt != dt) {
                l.alphaDt = dt;
                l.alpha = l.seconds > 0 ? 1 - std::exp(-dt / l.seconds) : 1;
            }
            // One first-order step toward the source: state 0, source 100 and alpha 0.632 give
            // 63.2, stored as 63.
            l.state += (signedValue(registers[l.src]) - l.state) * l.alpha;
            registers[l.dst] = toWord(l.state);
            break;
        }
        case Kind::Copy:
            // The raw word is copied; a source written by a later line still holds its previous
            // step's value here.
            registers[l.dst] = registers[l.src];
            break;
        }
    }
}

}  // namespace torvex::sim
