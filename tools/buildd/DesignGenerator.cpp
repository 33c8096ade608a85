/*
 * Turns netlist text into a signal table and a board image. It parses the netlist, registers the
 * parameter signals in the table, then builds either the sine program or the compiled circuit. The
 * program format handles only AC voltage sources, writing one sine line per source on the output
 * address reserved for it.
 */
#include "DesignGenerator.h"

#include <cmath>
#include <cstdint>

#include "CircuitCompiler.h"
#include "ParameterSignals.h"

namespace torvex::buildd {

namespace {

// Largest magnitude of a signed Voltage word: (2^31 - 1) / 65535.
constexpr double kMaxVoltage = 32768.49999237049;

// TVXSIM1: every AC source's "<name>.out" follows a sine; the rest is storage.
std::string programImage(const NetlistFile& netlist, const std::vector<PartSignals>& signals) {
    std::string image = "TVXSIM1\n";
    for (std::size_t i = 0; i < netlist.parts.size(); ++i) {
        const NetlistPart& part = netlist.parts[i];
        if (part.type != "VoltageAC") continue;
        const auto& fields = parameterFieldsOf(part.type);
        double amplitude = numberOf(part.name, "Amplitude", part.text(fields[0]));
        double period = numberOf(part.name, "Period", part.text(fields[1]));
        // Keeps the scaled word within a signed 32-bit value once multiplied by 65535.
        if (std::fabs(amplitude) > kMaxVoltage) throw DesignError(part.name + ": Amplitude is out of range");
        if (!(period > 0)) throw DesignError(part.name + ": Period must be positive");
        // The board computes in Voltage words: one volt is 65535 counts.
        auto word = static_cast<std::int64_t>(std::trunc(amplitude * 65535.0 + 0.5));
        image += "sine " + hexAddress(signals[i].outAddress) + " " + std::to_string(word) + " " + shortest(period) + "\n";
    }
    return image;
}

}  // namespace

GeneratedDesign generateDesign(const std::string& netlistText, ImageFormat format) {
    const NetlistFile netlist = readNetlist(netlistText);
    SignalTable table;
    const std::vector<PartSignals> signals = addParameterSignals(netlist, table);
    // Parameter signals are already in the table, so the circuit compiler's probes follow them,
    // and interfaceText lists both.
    std::string image = format == ImageFormat::Program ? programImage(netlist, signals)
                                                        : compileCircuit(netlist, signals, table);
    return {table.interfaceText(), std::move(image)};
}

}  // namespace torvex::buildd
