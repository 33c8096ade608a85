/*
 * Checks an intermediate netlist and returns messages for the user. Errors of items and missing
 * sheets are reported first and, if there are any, returned alone; otherwise each net is checked
 * for a lone unconnected pin and the whole circuit for a ground. requireCorrectCircuit logs a
 * message list and throws when it holds an error.
 */
#include "netlist/ConnectivityCheck.h"

#include <algorithm>
#include <stdexcept>

#include "log/Logger.h"

namespace torvex_algo {
namespace {

void addError(std::vector<CircuitMessage>& messages, std::string text) {
    messages.push_back({CircuitMessage::Error, std::move(text)});
}

}  // namespace

std::vector<CircuitMessage> checkConnectivity(const IntermediateNetlist& netlist) {
    std::vector<CircuitMessage> messages;
    for (const NetlistItem& item : netlist.items)
        if (!item.error.empty()) addError(messages, item.name + ": " + item.error);
    for (const MissingSheet& sheet : netlist.missingSheets)
        addError(messages, sheet.itemId + ": no circuit named " + sheet.sheetName);
    // A block without ports or a missing sheet leaves the pins wired to it
    // alone: its own error is the one to read.
    if (!messages.empty()) return messages;

    bool grounded = false;
    for (const auto& [name, net] : netlist.nets) {
        // A net with exactly one component pin and no ground or hierarchical pin reaches nothing
        // else, such as one resistor lead left open.
        if (net.componentPins.size() == 1 && net.groundPins.empty() && net.hierarchicalPins.empty()) {
            const NetlistPad& pin = net.componentPins.front();
            addError(messages, pin.itemId + " pin " + std::to_string(pin.index) + " is unconnected.");
        }
        // Grounded needs at least one net that joins a ground pin with a component pin; ground
        // pins alone do not count.
        grounded = grounded || (!net.groundPins.empty() && !net.componentPins.empty());
    }
    if (!grounded) addError(messages, "The Circuit is not grounded.");
    // A correct circuit always gets exactly one message, so the list is never empty.
    if (messages.empty()) messages.push_back({CircuitMessage::Correct, "The circuit is correct."});
    return messages;
}

void requireCorrectCircuit(const std::vector<CircuitMessage>& messages) {
    using torvex::LogLevel;
    bool failed = false;
    for (const CircuitMessage& message : messages) {
        bool error = message.level == CircuitMessage::Error;
        failed = failed || error;
        // Every message is logged before any throw, so all errors of a circuit show, not just the
        // first.
        torvex::log << (error ? LogLevel::ERROR : LogLevel::INFO) << message.text << std::endl;
    }
    if (failed) throw std::runtime_error("Incorrect circuit.");
}

}  // namespace torvex_algo
