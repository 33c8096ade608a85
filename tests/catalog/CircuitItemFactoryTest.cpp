/*
 * Tests CircuitItemFactory, which builds circuit items from the catalog by type name or id and
 * then reshapes an item's spec from its attributes, its sheet data or its source file. Each test
 * first creates an item, then sets its attributes, then calls updateItemSpec (or updateBlockSpec
 * or updateCBlockSpec directly), which is the order the factory expects. No source is read from
 * disk: the fixture gives the factory a reader backed by the in-memory files map, and the text of
 * any exception the reader throws is what lands in the item's error. Pads are compared as
 * formatted strings, so one expected string states a whole layout.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "catalog/CircuitItemFactory.h"
#include "log/Error.h"

using torvex::CircuitItem;
using torvex::CircuitItemFactory;
using torvex::CircuitItemsSpec;
using torvex::CircuitSheet;
using torvex::CircuitSheets;
using torvex::DesignItemPad;

namespace {

// The six ports a Verilog block must end with, in this order. The failure cases show what each
// wrong port reports: a wrong name in any of the first three places gives a missing clk, in the
// fourth a missing clk2, and in the last a missing reset. The fifth may have another name, as step
// does, if it is 32 bits wide.
const char* const systemPorts =
    "  input clk, input prop, input phy_clk, input phy_update, input [31:0] dt, input reset\n";

// Puts the user ports ahead of the system ports in one module header. A non-empty userPorts must
// end with a comma, since systemPorts has none in front: "  input a,\n" yields one user input
// named a.
std::string verilogModule(const std::string& userPorts) {
    return "// user block\nmodule block(\n" + userPorts + systemPorts + ");\n  assign y = a;\nendmodule\n";
}

// Writes the pads as "(x, y, pinType, name)" joined by "; ", using the stream position to tell the
// first entry from the rest. An item with no pads gives the empty string.
std::string padText(const CircuitItem& item) {
    std::ostringstream text;
    for (const DesignItemPad& pad : item.spec.pads) {
        if (text.tellp() > 0) text << "; ";
        text << "(" << pad.x << ", " << pad.y << ", " << pad.pinType << ", " << pad.name << ")";
    }
    return text.str();
}

class CircuitItemFactoryTest : public ::testing::Test {
protected:
    // Block sources by file name; any other name cannot be opened.
    std::map<std::string, std::string> files;
    CircuitItemsSpec catalog;
    // Declared after files and catalog so that both exist before the factory is built. The reader
    // throws std::runtime_error for any path not in files, and the update tests expect that
    // message (for example "Failed to open file: gone.v") as the item's error.
    CircuitItemFactory factory{catalog, [this](const std::string& path) {
                                   auto file = files.find(path);
                                   if (file == files.end()) throw std::runtime_error("Failed to open file: " + path);
                                   return file->second;
                               }};

    // The source is always stored as block.src, which is why the file:line failure messages start
    // with that name. FileName must be set before the update, because the factory takes the path
    // from that attribute.
    std::unique_ptr<CircuitItem> blockReading(const char* type, const std::string& source) {
        files["block.src"] = source;
        auto item = factory.createItem(type);
        item->attributes["FileName"] = "block.src";
        ::testing::internal::CaptureStderr();  // parsers report unreadable source there
        // updateItemSpec chooses the path by item type, so this one call serves both Block and
        // CBlock.
        factory.updateItemSpec(*item, {});
        ::testing::internal::GetCapturedStderr();
        return item;
    }
};

TEST_F(CircuitItemFactoryTest, CreatesItemsByNameAndIdWithDefaultAttributes) {
    auto byName = factory.createItem("Resistor");
    auto byId = factory.createItem(CircuitItemsSpec::Resistor);
    ASSERT_TRUE(byName && byId);
    // An item made from the name and one made from the enumerator compare equal, spec and
    // attributes included.
    EXPECT_EQ(*byName, *byId);
    EXPECT_EQ(byName->spec, *catalog.specByName.at("Resistor"));
    // Attributes are keyed by field key and start at each field's default. The Name field has no
    // default, so it starts empty.
    const torvex::ItemAttributes expected{{"Name", ""}, {"ShowValue", "false"}, {"Resistance", "1.0"}};
    EXPECT_EQ(byName->attributes, expected);
    EXPECT_EQ(byName->orientation, std::complex<double>(1, 0));
    EXPECT_EQ(byName->x, 0);
    EXPECT_EQ(byName->y, 0);
    EXPECT_EQ(byName->error, "");

    // Every id from 0 to EntryCount - 1 gets one attribute per field of its spec, so an entry with
    // no fields starts with none, as Ground shows below.
    for (unsigned id = 0; id < CircuitItemsSpec::EntryCount; ++id) {
        auto item = factory.createItem(id);
        EXPECT_EQ(item->spec.typeName, catalog.specs[id].typeName);
        EXPECT_EQ(item->attributes.size(), item->spec.fields.size()) << item->spec.typeName;
    }
    // HierarchicalPin's only field is keyed Name and defaults to NewPin.
    EXPECT_EQ(factory.createItem("HierarchicalPin")->attributes, (torvex::ItemAttributes{{"Name", "NewPin"}}));
    EXPECT_TRUE(factory.createItem("Ground")->attributes.empty());
}

// Lookups are exact: a misspelling, a change of case and the empty name all fail. Ids fail from 39
// upward, including values far out of range, and the message states the valid range.
TEST_F(CircuitItemFactoryTest, UnknownTypeOrIdIsRejectedByName) {
    struct Case {
        std::function<void()> create;
        const char* message;
    };
    const Case cases[] = {
        {[&] { factory.createItem("Resistr"); }, "Unknown circuit item type \"Resistr\""},
        {[&] { factory.createItem("resistor"); }, "Unknown circuit item type \"resistor\""},
        {[&] { factory.createItem(""); }, "Unknown circuit item type \"\""},
        {[&] { factory.createItem(39u); }, "Unknown circuit item id 39 (ids go from 0 to 38)"},
        {[&] { factory.createItem(4000000000u); }, "Unknown circuit item id 4000000000 (ids go from 0 to 38)"},
    };
    for (const Case& c : cases) {
        try {
            c.create();
            ADD_FAILURE() << "created: " << c.message;
        } catch (const torvex::Error& e) {
            // Both kinds of failure come as torvex::Error with status NotFound, and the whole
            // message is compared.
            EXPECT_EQ(e.status(), torvex::Status::NotFound);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The length attribute sets the wire's width and puts its two pads at plus and minus half of it:
// for "40" the pads land at -20 and 20 and the one line runs between them. A missing or
// non-numeric value falls back to 1.0. " 12.5mm" reads as 12.5, so leading space and text after
// the number are tolerated, and "0" stays 0 rather than falling back.
TEST_F(CircuitItemFactoryTest, WireTakesItsLength) {
    struct Case {
        const char* length;  // nullptr: attribute absent
        double expected;
    };
    const Case cases[] = {{nullptr, 1.0}, {"abc", 1.0}, {"40", 40}, {" 12.5mm", 12.5}, {"0", 0}};
    for (const Case& c : cases) {
        auto wire = factory.createItem("Wire");
        if (c.length) wire->attributes["length"] = c.length;
        factory.updateItemSpec(*wire, {});
        const double half = c.expected / 2;
        EXPECT_EQ(wire->spec.width, c.expected);
        // The height is the same for every length.
        EXPECT_EQ(wire->spec.height, 0.5);
        // Both wire pads have pin type 4 and no name.
        EXPECT_EQ(wire->spec.pads, (std::vector<DesignItemPad>{{-half, 0, 4, ""}, {half, 0, 4, ""}}));
        EXPECT_EQ(wire->spec.lines, (std::vector<torvex::DesignItemReprLine>{{-half, 0, half, 0}}));
    }
}

// Labels and hierarchical pins keep their catalog pads but lose their drawn lines on update.
TEST_F(CircuitItemFactoryTest, LabelsAndPinsLoseTheirLinesItemsNotUpdatedStayAsTheyAre) {
    for (const char* type : {"Label", "HierarchicalPin"}) {
        auto item = factory.createItem(type);
        auto pads = item->spec.pads;
        factory.updateItemSpec(*item, {});
        EXPECT_TRUE(item->spec.lines.empty()) << type;
        EXPECT_EQ(item->spec.pads, pads) << type;
    }
    // Readers skip copying the items the factory says it leaves alone.
    for (const torvex::DesignItemSpec& spec : catalog.specs) {
        auto item = factory.createItem(spec.typeName);
        if (factory.updatesItemSpec(*item)) continue;
        const CircuitItem before = *item;
        factory.updateItemSpec(*item, {});
        EXPECT_EQ(*item, before) << spec.typeName;
    }
    // The six types whose specs the factory does reshape.
    for (const char* type : {"Wire", "Label", "HierarchicalPin", "HierarchicalSheet", "Block", "CBlock"})
        EXPECT_TRUE(factory.updatesItemSpec(*factory.createItem(type))) << type;
}

TEST_F(CircuitItemFactoryTest, SheetGetsOnePadPerPinOfItsCircuit) {
    // Each sheet's second list becomes pins on the left at x = -32 and its third becomes pins on
    // the right at x = 32. Both columns start at the same top row.
    CircuitSheets sheets{{"power", {"power", {"a", "b", "c"}, {"p", "q", "r", "s", "t"}, {}}},
                         {"single", {"single", {"in"}, {}, {}}},
                         {"empty", {"empty", {}, {}, {}}}};
    struct Case {
        const char* sheetName;  // nullptr: attribute absent
        double height;
        std::string pads;
    };
    // Rows are ten apart and centred on y = 0. Five rows on the right give pads from -20 to 20 and
    // a height of 72, while one row gives 32. A sheet name that is not in the map, or no attribute
    // at all, gives no pads and a height of 32, unlike a known sheet with no pins.
    const Case cases[] = {
        {"power", 72,
         "(-32, -20, 5, a); (-32, -10, 5, b); (-32, 0, 5, c); (32, -20, 5, p); (32, -10, 5, q); (32, 0, 5, r); "
         "(32, 10, 5, s); (32, 20, 5, t)"},
        {"single", 32, "(-32, 0, 5, in)"},
        {"empty", 30, ""},  // no pins: the catalog height stays
        {"missing", 32, ""},
        {nullptr, 32, ""},
    };
    for (const Case& c : cases) {
        auto sheet = factory.createItem("HierarchicalSheet");
        if (c.sheetName) sheet->attributes["HierarchicalSheet"] = c.sheetName;
        else sheet->attributes.erase("HierarchicalSheet");
        factory.updateItemSpec(*sheet, sheets);
        SCOPED_TRACE(c.sheetName ? c.sheetName : "(absent)");
        EXPECT_EQ(sheet->spec.height, c.height);
        // Every sheet pad has pin type 5 and carries its pin's name.
        EXPECT_EQ(padText(*sheet), c.pads);
        EXPECT_TRUE(sheet->spec.lines.empty());
    }
}

// Verilog block pads follow the module header: user inputs go on the left at x = -32 and outputs
// on the right at x = 32, and the system ports are left out. In these cases a 1-bit input gets pin
// type 2, a 32-bit input 1, a 1-bit output 3 and a 32-bit output 0. The height is 32 and grows by
// ten for each row past the first, taking the longer column, so three outputs against one input
// give 52.
TEST_F(CircuitItemFactoryTest, VerilogBlockGetsOnePadPerUserPort) {
    struct Case {
        const char* what;
        std::string source;
        double height;
        std::string pads;
    };
    // In the parameter case, W = 32 makes a a 32-bit input, which shows that parameter widths are
    // resolved. The line comment and the block comment hide their contents, so old is not a port.
    const Case cases[] = {
        {"only the system ports", verilogModule(""), 32, ""},
        {"two inputs and an output",
         verilogModule("  input a, input [31:0] b, output y,\n"), 42,
         "(-32, -5, 2, a); (-32, 5, 1, b); (32, -5, 3, y)"},
        {"outputs decide the height",
         verilogModule("  output wire [31:0] u, output reg v, output w, input x,\n"), 52,
         "(32, -10, 0, u); (32, 0, 3, v); (32, 10, 3, w); (-32, -10, 2, x)"},
        {"parameters and comments",
         "module b #(parameter W = 32) (\n  input [W-1:0] a, // gain\n  /* output old, */ output y,\n" +
             std::string(systemPorts) + ");",
         32, "(-32, 0, 1, a); (32, 0, 3, y)"},
        {"a second-to-last port of another name and width",
         "module b(input a, input clk, input prop, input phy_clk, input phy_update, input [31:0] step, "
         "input reset);",
         32, "(-32, 0, 2, a)"},
    };
    for (const Case& c : cases) {
        auto block = blockReading("Block", c.source);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(block->error, "");
        // The width stays 64 whatever the port count.
        EXPECT_EQ(block->spec.width, 64);
        EXPECT_EQ(block->spec.height, c.height);
        EXPECT_EQ(padText(*block), c.pads);
        EXPECT_TRUE(block->spec.lines.empty());
    }
}

// Any reading failure leaves the block with its error text, no pads and the default 64 by 32 size.
// Fewer than six ports, or no module at all, count as not enough ports. Widths other than 1 and 32
// bits are refused, as are inouts. A width that uses an undefined name, and an include that cannot
// be found, are reported with the file name and line.
TEST_F(CircuitItemFactoryTest, VerilogBlockFailuresGoToTheItemsError) {
    struct Case {
        std::string source;
        const char* error;
    };
    const Case cases[] = {
        {verilogModule("  input [15:0] a,\n"), "Ports must be 1 or 32 bit: a"},
        {verilogModule("  inout a,\n"), "Inouts are not allowed"},
        {"module b(input clk, input prop, input phy_clk, input phy_update, input reset);", "Not enough ports"},
        {"assign y = 1;", "Not enough ports"},
        {"module b(input prop, input clk, input phy_clk, input phy_update, input dt, input reset);",
         "Missing clk signal"},
        {"module b(input clk, input x, input phy_clk, input phy_update, input dt, input reset);",
         "Missing clk signal"},
        {"module b(input clk, input prop, input x, input phy_update, input dt, input reset);",
         "Missing clk signal"},
        {"module b(input clk, input prop, input phy_clk, input x, input dt, input reset);",
         "Missing clk2 signal"},
        {"module b(input clk, input prop, input phy_clk, input phy_update, input [23:0] step, input reset);",
         "Missing update signal"},
        {"module b(input clk, input prop, input phy_clk, input phy_update, input dt, input rst);",
         "Missing reset signal"},
        {verilogModule("  input [N-1:0] a,\n"),
         "block.src:3: cannot work out the width of port a in 'input [N-1:0]': unknown name N"},
        {"`include \"none.vh\"\n" + verilogModule(""), "block.src:1: `include \"none.vh\": no such file beside the source"},
    };
    for (const Case& c : cases) {
        auto block = blockReading("Block", c.source);
        SCOPED_TRACE(c.error);
        EXPECT_EQ(block->error, c.error);
        EXPECT_EQ(block->spec.width, 64);
        EXPECT_EQ(block->spec.height, 32);
        EXPECT_TRUE(block->spec.pads.empty());
    }
}

// An include is looked up in the directory of the source that includes it, so "defs.vh" from
// rtl/b.v reads rtl/defs.vh. Its macro then sizes the port: `WORD-1:0 gives 32 bits and pin type
// 1.
TEST_F(CircuitItemFactoryTest, VerilogBlockIncludesFilesBesideItsSource) {
    files["rtl/defs.vh"] = "`define WORD 32\n";
    files["rtl/b.v"] = "`include \"defs.vh\"\n" + verilogModule("  input [`WORD-1:0] a,\n");
    auto block = factory.createItem("Block");
    block->attributes["FileName"] = "rtl/b.v";
    // updateBlockSpec handles Block on its own and, like updateItemSpec, needs FileName set first.
    factory.updateBlockSpec(*block);
    EXPECT_EQ(block->error, "");
    EXPECT_EQ(padText(*block), "(-32, 0, 1, a)");
}

// C block pads come from four enum typedefs named AnalogInputs, DigitalInputs, AnalogOutputs and
// DigitalOutputs, one pad per enumerator in source order. Analog inputs come before digital ones
// on the left, and analog outputs before digital ones on the right. Pin types follow the Verilog
// scheme: 1 for analog in, 2 for digital in, 0 for analog out and 3 for digital out. Source
// without those enums gives no pads and no error.
TEST_F(CircuitItemFactoryTest, CBlockGetsOnePadPerEnumeratedPort) {
    struct Case {
        const char* what;
        std::string source;
        double height;
        std::string pads;
        const char* error;
    };
    // With eight inputs, two rows remain, so the height is 42 and the left column starts at -5, as
    // for a two-row Verilog block. It then keeps stepping by ten for all eight pads.
    const Case cases[] = {
        {"all four kinds",
         "#include <stdint.h>\ntypedef enum { SPEED, TORQUE = 1 } AnalogInputs;\n"
         "typedef enum { ENABLE } DigitalInputs;\ntypedef enum { DUTY } AnalogOutputs;\n"
         "typedef enum { FAULT } DigitalOutputs;\nvoid step(void) {}\n",
         32, "(-32, 0, 1, SPEED); (-32, 10, 1, TORQUE); (-32, 20, 2, ENABLE); (32, 0, 0, DUTY); (32, 10, 3, FAULT)",
         ""},
        // Six is taken off the inputs before sizing, as for Verilog blocks.
        {"eight inputs make two rows",
         "typedef enum { I0, I1, I2, I3, I4, I5, I6, I7 } AnalogInputs; typedef enum { Y } DigitalOutputs;", 42,
         "(-32, -5, 1, I0); (-32, 5, 1, I1); (-32, 15, 1, I2); (-32, 25, 1, I3); (-32, 35, 1, I4); "
         "(-32, 45, 1, I5); (-32, 55, 1, I6); (-32, 65, 1, I7); (32, -5, 3, Y)",
         ""},
        {"no port enumerations", "int x;", 32, "", ""},
    };
    for (const Case& c : cases) {
        auto block = blockReading("CBlock", c.source);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(block->error, c.error);
        EXPECT_EQ(block->spec.height, c.height);
        EXPECT_EQ(padText(*block), c.pads);
    }
}

// A failed read replaces the error with the reader's message, clears both pads and texts (so the
// stale text pushed in beforehand is gone), and returns the height to 32.
TEST_F(CircuitItemFactoryTest, BlockThatCannotBeReadKeepsTheReasonAndLosesItsPads) {
    auto block = blockReading("Block", verilogModule("  input a,\n"));
    ASSERT_EQ(block->spec.pads.size(), 1u);
    block->attributes["FileName"] = "gone.v";
    block->spec.texts.push_back({0, 0, "stale"});
    factory.updateItemSpec(*block, {});
    EXPECT_EQ(block->error, "Failed to open file: gone.v");
    EXPECT_TRUE(block->spec.pads.empty());
    EXPECT_TRUE(block->spec.texts.empty());
    EXPECT_EQ(block->spec.height, 32);

    // Fixing the source clears the error on the next update.
    block->attributes["FileName"] = "block.src";
    factory.updateBlockSpec(*block);
    EXPECT_EQ(block->error, "");
    EXPECT_EQ(block->spec.pads.size(), 1u);

    auto cBlock = factory.createItem("CBlock");
    // With FileName removed, the factory asks the reader for an empty path, which is why the
    // message ends right after the colon.
    cBlock->attributes.erase("FileName");
    factory.updateCBlockSpec(*cBlock);
    EXPECT_EQ(cBlock->error, "Failed to open file: ");
}

// A null reader is refused at construction with std::invalid_argument.
TEST(CircuitItemFactoryConstructionTest, NeedsASourceReader) {
    CircuitItemsSpec catalog;
    EXPECT_THROW(CircuitItemFactory(catalog, nullptr), std::invalid_argument);
}

}  // namespace
