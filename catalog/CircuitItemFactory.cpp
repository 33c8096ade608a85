/*
 * Creates circuit items from the catalog and recomputes the spec copy of each item type whose
 * geometry depends on data outside the catalog. updateItemSpec dispatches on the type name. A wire
 * is sized from its length attribute, and a hierarchical sheet gets pads from its entry in the
 * sheets map. Verilog and C blocks are parsed from source read through the injected reader; their
 * port counts set the block's height and their ports become pads. Block errors are caught and
 * stored in item.error with a fallback shape, so a bad source never throws to the caller.
 */
#include "catalog/CircuitItemFactory.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "ports/CParser.h"
#include "ports/Verilog.h"

namespace torvex {
namespace {

constexpr double BlockWidth = 64;
constexpr double BlockHeight = 32;  // a block or sheet with one row of pads
// Vertical distance between pad rows; each row beyond the first adds this to BlockHeight.
constexpr double PadPitch = 10;

std::string attributeOf(const DesignItem& item, const std::string& key) {
    auto attribute = item.attributes.find(key);
    return attribute == item.attributes.end() ? std::string() : attribute->second;
}

void layOutWire(CircuitItem& item) {
    // Reads the "length" attribute, with 1.0 passed as the fallback.
    double length = torvex_algo::getDoubleConfig(item.attributes, "length", 1.0);
    DesignItemSpec& spec = item.spec;
    spec.width = length;
    spec.height = 0.5;
    // Puts a pad at each end: a length of 20 places them at x = -10 and 10, with one line joining
    // them.
    spec.pads = {{-length / 2, 0, PinType::WireEnd, ""}, {length / 2, 0, PinType::WireEnd, ""}};
    spec.lines = {{-length / 2, 0, length / 2, 0}};
}

void layOutSheet(CircuitItem& item, const CircuitSheets& sheets) {
    DesignItemSpec& spec = item.spec;
    spec.lines.clear();
    spec.pads.clear();
    // An item without a matching sheet keeps its width, loses its pads and falls back to the
    // height of one row.
    auto sheet = sheets.find(attributeOf(item, "HierarchicalSheet"));
    if (sheet == sheets.end()) {
        spec.height = BlockHeight;
        return;
    }
    const CircuitSheet& pins = sheet->second;
    std::size_t rows = std::max(pins.leftPins.size(), pins.rightPins.size());
    // A sheet with no pins leaves the height as it was and gets no pads.
    if (rows == 0) return;
    // Example: three right pins and one left pin give 3 rows, a height of 32 + 20 = 52 and a top
    // of -10, so the right pads sit at y = -10, 0 and 10 and the left pad at -10.
    spec.height = BlockHeight + static_cast<double>(rows - 1) * PadPitch;
    double top = -static_cast<double>(rows - 1) * PadPitch / 2;
    auto addSide = [&](const std::vector<std::string>& names, double x) {
        for (std::size_t i = 0; i < names.size(); ++i)
            spec.pads.push_back({x, static_cast<double>(i) * PadPitch + top, PinType::NetConnector, names[i]});
    };
    // The x positions come from the spec's current width, not from BlockWidth.
    addSide(pins.leftPins, -spec.width / 2);
    addSide(pins.rightPins, spec.width / 2);
}

struct BlockPorts {
    std::vector<Port> ports;  // in declaration order
    std::size_t inputCount = 0;
    std::size_t outputCount = 0;
};

BlockPorts verilogBlockPorts(const std::string& source, const std::string& fileName, const SourceReader& readSource) {
    // `include names a file beside the block's source.
    IncludeReader beside = [&](const std::string& name) -> std::optional<std::string> {
        try {
            // An included name is resolved against the directory of the block's file; any
            // exception from the reader becomes nullopt instead of escaping the parser.
            return readSource((std::filesystem::path(fileName).parent_path() / name).string());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    VerilogParser parser(source, fileName, beside);
    // Only the first parse error is thrown; updateUserBlock catches it and stores its text.
    if (!parser.getErrors().empty()) throw std::runtime_error(parser.getErrors().front());
    if (!parser.getInouts().empty()) throw std::runtime_error("Inouts are not allowed");
    return {parser.getPorts(), parser.getInputs().size(), parser.getOutputs().size()};
}

BlockPorts cBlockPorts(const std::string& source, const std::string& fileName) {
    CParser parser(source, fileName);
    if (!parser.getErrors().empty()) throw std::runtime_error(parser.getErrors().front());
    return {parser.getPorts(), parser.getInputs().size(), parser.getOutputs().size()};
}

// The last six ports of a Verilog block connect it to the board's clocking
// and get no pads. Returns the ports before them.
std::vector<Port> userPortsOfVerilogBlock(std::vector<Port> ports) {
    std::size_t count = ports.size();
    // Fewer than six ports cannot hold the clock and reset group.
    if (count <= 5) throw std::runtime_error("Not enough ports");
    auto require = [&](std::size_t fromEnd, const char* name, const char* error) {
        if (ports[count - fromEnd].name != name) throw std::runtime_error(error);
    };
    require(6, "clk", "Missing clk signal");
    require(5, "prop", "Missing clk signal");
    require(4, "phy_clk", "Missing clk signal");
    require(3, "phy_update", "Missing clk2 signal");
    const Port& update = ports[count - 2];
    if (update.name != "dt" && update.width == 24) throw std::runtime_error("Missing update signal");
    require(1, "reset", "Missing reset signal");
    // Dropping the last six ports leaves only the ones that get pads, still in declaration order.
    ports.resize(count - 6);
    return ports;
}

// Inputs on the left edge, outputs on the right, each side top to bottom in
// declaration order.
void addPortPads(DesignItemSpec& spec, const std::vector<Port>& ports, double top) {
    std::size_t inputs = 0;
    std::size_t outputs = 0;
    for (const Port& port : ports) {
        // Each port must be 1 or 32 bits: a 1-bit port becomes a digital pad, and a 32-bit port
        // becomes an analog input or a terminal output.
        if (port.width != 1 && port.width != 32) throw std::runtime_error("Ports must be 1 or 32 bit: " + port.name);
        bool oneBit = port.width == 1;
        if (port.direction == "input") {
            spec.pads.push_back({-BlockWidth / 2, static_cast<double>(inputs++) * PadPitch + top,
                                 oneBit ? PinType::DigitalInput : PinType::AnalogInput, port.name});
        } else if (port.direction == "output") {
            spec.pads.push_back({BlockWidth / 2, static_cast<double>(outputs++) * PadPitch + top,
                                 oneBit ? PinType::DigitalOutput : PinType::Terminal, port.name});
        } else {
            throw std::runtime_error("Unsupported port direction: " + port.name);
        }
    }
}

// Rows of pads a block is drawn with. The input count includes the six
// clock and reset ports of a Verilog block, which get no pads. C blocks follow
// the same rule, six included, so pad positions agree with where the
// schematic editor draws them.
std::size_t blockRows(std::size_t inputs, std::size_t outputs) {
    // Example: 8 inputs and 3 outputs give max(2, 3, 1) = 3 rows; fewer than 6 inputs always give
    // 1 row.
    if (inputs < 6) return 1;
    return std::max({inputs - 6, outputs, std::size_t{1}});
}

}  // namespace

CircuitItemFactory::CircuitItemFactory(const CircuitItemsSpec& catalog, SourceReader readSource)
    : catalog_(catalog), readSource_(std::move(readSource)) {
    // An empty reader is refused here because updateUserBlock calls it without checking.
    if (!readSource_) throw std::invalid_argument("CircuitItemFactory needs a source reader");
}

std::unique_ptr<DesignItem> CircuitItemFactory::createItem(unsigned int id) const {
    return catalog_detail::newItem(catalog_.specs, id, "circuit item");
}

std::unique_ptr<DesignItem> CircuitItemFactory::createItem(const std::string& typeName) const {
    return catalog_detail::newItem(catalog_.specByName, typeName, "circuit item");
}

bool CircuitItemFactory::updatesItemSpec(const CircuitItem& item) const {
    static const std::array<std::string_view, 6> updated = {"Wire",  "Label", "HierarchicalPin", "HierarchicalSheet",
                                                            "Block", "CBlock"};
    // Type names are compared exactly; any other type, including an unknown one, is reported as
    // left unchanged.
    return std::find(updated.begin(), updated.end(), item.spec.typeName) != updated.end();
}

void CircuitItemFactory::updateItemSpec(CircuitItem& item, const CircuitSheets& sheets) const {
    const std::string& type = item.spec.typeName;
    if (type == "Wire") layOutWire(item);
    else if (type == "Label" || type == "HierarchicalPin") item.spec.lines.clear();
    else if (type == "HierarchicalSheet") layOutSheet(item, sheets);
    else if (type == "Block") updateBlockSpec(item);
    else if (type == "CBlock") updateCBlockSpec(item);
}

void CircuitItemFactory::updateBlockSpec(CircuitItem& item) const { updateUserBlock(item, BlockLanguage::Verilog); }

void CircuitItemFactory::updateCBlockSpec(CircuitItem& item) const { updateUserBlock(item, BlockLanguage::C); }

void CircuitItemFactory::updateUserBlock(CircuitItem& item, BlockLanguage language) const {
    DesignItemSpec& spec = item.spec;
    // Clearing the error first means a source that now parses drops the error left by an earlier
    // failure.
    item.error.clear();
    try {
        std::string fileName = attributeOf(item, "FileName");
        std::string source = readSource_(fileName);
        bool verilog = language == BlockLanguage::Verilog;
        // The Verilog path passes the reader on, so `include files are read through it too.
        BlockPorts block = verilog ? verilogBlockPorts(source, fileName, readSource_) : cBlockPorts(source, fileName);

        // Rows come from the raw counts, taken before the six clock ports are removed.
        std::size_t rows = blockRows(block.inputCount, block.outputCount);
        spec.width = BlockWidth;
        spec.height = BlockHeight + static_cast<double>(rows - 1) * PadPitch;
        spec.pads.clear();
        spec.lines.clear();

        // C ports are used as parsed; Verilog ports lose their last six, and that check can still
        // throw into the catch below after the pads have been cleared.
        std::vector<Port> userPorts = verilog ? userPortsOfVerilogBlock(std::move(block.ports)) : std::move(block.ports);
        // This is the top pad row: with 3 rows it is -10, which centres the pads on the block.
        addPortPads(spec, userPorts, -static_cast<double>(rows - 1) * PadPitch / 2);
    } catch (const std::exception& e) {
        // Any exception from reading, parsing or checking ports lands here and leaves a one-row
        // block with no pads.
        spec.width = BlockWidth;
        spec.height = BlockHeight;
        spec.pads.clear();
        spec.texts.clear();
        item.error = e.what();
    }
}

}  // namespace torvex
