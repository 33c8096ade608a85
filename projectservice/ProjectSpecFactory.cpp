/*
 * Turns loaded circuits into a project specification. assemble chooses the main circuit and sizes
 * the board port tables to fixed counts. Then, for each circuit in name order, it builds a sheet
 * of item names and left and right hierarchical pins, and marks the board ports the circuit's
 * items use. The circuits are moved into the specification last, after every sheet has been built
 * from them.
 */
#include "projectservice/ProjectSpecFactory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <tuple>

#include "log/Logger.h"

namespace torvex {

namespace {

constexpr std::string_view kHierarchicalPin = "HierarchicalPin";

// The board port kinds an item can use, with the table entry it marks.
struct BoardPortUse {
    std::string_view itemType;
    int32_t portCount;
    // Writes the item's mark into the specification's table at an index already checked against
    // portCount.
    void (*mark)(ProjectSpec& spec, size_t port);
};

// Item type names that are not in this table use no board port.
constexpr BoardPortUse kBoardPortUses[] = {
    {"DigitalInput", ProjectSpecFactory::kDigitalPortCount,
     [](ProjectSpec& spec, size_t port) { spec.digitalPortDirections[port] = 2; }},
    {"DigitalOutput", ProjectSpecFactory::kDigitalPortCount,
     [](ProjectSpec& spec, size_t port) { spec.digitalPortDirections[port] = 1; }},
    {"AnalogInput", ProjectSpecFactory::kAnalogInputCount,
     [](ProjectSpec& spec, size_t port) { spec.analogInputsUsed[port] = true; }},
    {"AnalogOutput", ProjectSpecFactory::kAnalogOutputCount,
     [](ProjectSpec& spec, size_t port) { spec.analogOutputsUsed[port] = true; }},
};

bool hasHierarchicalPin(const Circuit& circuit) {
    return std::ranges::any_of(circuit.items, [](const auto& entry) { return entry.second.spec.typeName == kHierarchicalPin; });
}

void logSide(const char* heading, const std::vector<std::string>& names) {
    // Returns early so the names are not walked when DEBUG is off.
    if (!log.enabled(LogLevel::DEBUG)) return;
    log << LogLevel::DEBUG << heading << names.size() << std::endl;
    for (const std::string& name : names) log << LogLevel::DEBUG << "pin name: " << name << std::endl;
}

}  // namespace

ProjectSpec ProjectSpecFactory::assemble(const std::string& projectName, const std::string& projectDirectory,
                                         std::map<std::string, Circuit> circuits, ProjectInterface interface) const {
    ProjectSpec spec;
    spec.projectDirectory = projectDirectory;
    spec.projectName = projectName;
    spec.mainCircuitName = chooseMainCircuit(circuits);
    spec.digitalPortCount = kDigitalPortCount;
    spec.analogOutputCount = kAnalogOutputCount;
    spec.analogInputCount = kAnalogInputCount;
    // Sized and zeroed here so that markPorts can index them directly.
    spec.digitalPortDirections.assign(kDigitalPortCount, 0);
    spec.analogInputsUsed.assign(kAnalogInputCount, false);
    spec.analogOutputsUsed.assign(kAnalogOutputCount, false);
    spec.interface = std::move(interface);

    for (const auto& [name, circuit] : circuits) {
        spec.sheets[name] = makeSheet(name, circuit);
        // Circuits are visited in name order and marks overwrite, so for a digital port used both
        // ways the last marking item wins.
        markPorts(spec, circuit);
    }
    spec.circuits = std::move(circuits);
    return spec;
}

CircuitSheet ProjectSpecFactory::makeSheet(const std::string& name, const Circuit& circuit) const {
    CircuitSheet sheet;
    sheet.name = name;
    std::vector<HierarchicalPinPreProcessor> left, right;
    for (const auto& [key, item] : circuit.items) {
        // Every item's name is recorded, pins included.
        sheet.itemNames.insert(Design::nameOf(item));
        if (item.spec.typeName != kHierarchicalPin) continue;
        // An orientation of exactly (1, 0) puts a pin on the left; any other value puts it on the
        // right.
        HierarchicalPinPreProcessor pin{Design::nameOf(item), item.x, item.y};
        (item.orientation == std::complex<double>(1.0, 0.0) ? left : right).push_back(std::move(pin));
    }
    sortPins(sheet, left, right);
    return sheet;
}

void ProjectSpecFactory::sortPins(CircuitSheet& sheet, std::vector<HierarchicalPinPreProcessor>& left,
                                  std::vector<HierarchicalPinPreProcessor>& right) const {
    // Top to bottom; x and then the name only settle pins level with each other.
    auto topToBottom = [](const HierarchicalPinPreProcessor& a, const HierarchicalPinPreProcessor& b) {
        // A pin at y 5 comes before one at y 10; two pins at y 5 then order by x, and then by
        // name.
        return std::tie(a.y, a.x, a.name) < std::tie(b.y, b.x, b.name);
    };
    std::ranges::stable_sort(left, topToBottom);
    std::ranges::stable_sort(right, topToBottom);
    for (auto& pin : left) sheet.leftPins.push_back(pin.name);
    for (auto& pin : right) sheet.rightPins.push_back(pin.name);
    logSide("pins_left size: ", sheet.leftPins);
    logSide("pins_right size: ", sheet.rightPins);
}

std::string ProjectSpecFactory::chooseMainCircuit(const std::map<std::string, Circuit>& circuits) const {
    const std::string* firstWithoutPins = nullptr;
    for (const auto& [name, circuit] : circuits) {
        // Circuits with hierarchical pins are skipped even when marked main. Among the rest, in
        // name order, the first one marked main wins, and otherwise the first one seen. With a
        // (pins), b, and c (main), the result is c; without c it is b; with only a it is empty.
        if (hasHierarchicalPin(circuit)) continue;
        if (circuit.isMain) return name;
        if (!firstWithoutPins) firstWithoutPins = &name;
    }
    return firstWithoutPins ? *firstWithoutPins : std::string();
}

void ProjectSpecFactory::markPorts(ProjectSpec& spec, const Circuit& circuit) const {
    for (const auto& [key, item] : circuit.items) {
        // Looks the type name up in kBoardPortUses by comparing it against itemType.
        auto use = std::ranges::find(kBoardPortUses, std::string_view(item.spec.typeName), &BoardPortUse::itemType);
        if (use == std::end(kBoardPortUses)) continue;
        std::optional<int32_t> port = portNumber(item);
        // A missing Port attribute defaults to -1 and fails this check, as does any number at or
        // beyond the kind's portCount.
        if (port && *port >= 0 && *port < use->portCount) use->mark(spec, static_cast<size_t>(*port));
    }
}

std::optional<int32_t> ProjectSpecFactory::portNumber(const DesignItem& item) {
    // Truncated toward zero, so a Port of 3.7 becomes 3.
    const double port = std::trunc(torvex_algo::getDoubleConfig(item.attributes, "Port", -1.0));
    // Only a finite value inside the int32 range converts without undefined behaviour.
    if (!std::isfinite(port) || port < std::numeric_limits<int32_t>::min() ||
        port > std::numeric_limits<int32_t>::max()) {
        // NaN, infinities and values such as 1e10 give no port number.
        return std::nullopt;
    }
    return static_cast<int32_t>(port);
}

}  // namespace torvex
