/*
 * Tests that turn circuits drawn into a fresh ProjectFixture into one flat netlist with
 * HierarchicalNetlistBuilder, then compare the nets, the component names, the connectivity
 * findings or the thrown error. Every test goes through build, which hands the builder a copy of
 * the project's circuits and a sheet cache. padIds turns nets into text with grouped pad ids, such
 * as C[...] for components, G[...] for grounds, W[...] for wires and H[...] for hierarchical pins.
 * The cases pin down how nets are named, how sheets copy sub-circuits under prefixed names, and
 * which circular, duplicate or oversized hierarchies are rejected, and with which message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "netlist/ConnectivityCheck.h"
#include "netlist/HierarchicalNetlistBuilder.h"
#include "support/LogCapture.h"
#include "support/ThrowsContaining.h"

#include "NetDescription.h"
#include "ProjectFixture.h"

using torvex::test::CircuitEditor;
using torvex::test::LogCapture;
using torvex::test::padIds;
using torvex::test::ProjectFixture;
using torvex::test::throwsContaining;
using torvex_algo::CircuitMessage;
using torvex_algo::IntermediateNetlist;
using NetIds = std::map<std::string, std::string>;

namespace {

// Unless the caller passes its own cache, a local one is used and dropped, so no test sees a cache
// left by another build. The builder starts from the circuit named by spec.mainCircuitName, taken
// from the copied map.
IntermediateNetlist build(ProjectFixture& project, torvex_algo::SolvedSheets* solved = nullptr) {
    torvex_algo::SolvedSheets local;
    torvex_algo::Circuits circuits = project.spec.circuits;
    torvex_algo::HierarchicalNetlistBuilder builder(project.factory);
    return builder._getHierarchicalNetlist(circuits.at(project.spec.mainCircuitName), circuits, project.spec,
                                           solved ? *solved : local);
}

// Keeps the order of result.items, so the expected vectors below also check that order.
std::vector<std::string> componentNames(const IntermediateNetlist& result) {
    std::vector<std::string> names;
    for (const auto& item : result.items) names.push_back(item.name);
    return names;
}

// The name of the net that holds the pad with this id.
std::string netOf(const IntermediateNetlist& result, const std::string& padId) {
    // Nets are searched in map order, and the first net holding the pad wins. The callback can
    // only set a flag, so the flag is read once every pad of the net has been visited. "(no net)"
    // gives a readable mismatch when no net holds the pad.
    for (const auto& [name, net] : result.nets) {
        bool found = false;
        net.forEachPad([&](const torvex_algo::NetlistPad& pad) { found = found || pad.getNetlistId() == padId; });
        if (found) return name;
    }
    return "(no net)";
}

// A DC source and a resistor 40 apart, each pin joined to the other part by a
// wire; optionally a ground on the source's first pin.
void rcLoop(CircuitEditor main, bool grounded) {
    // A two-pin part at x has its pads at x - 10 and x + 10, so these wires join pin 0 of V1 to
    // pin 0 of R1 and pin 1 to pin 1. The ground lands on V1's pin 0.
    main.part("VoltageDC", "V1", 0, 0);
    main.part("Resistor", "R1", 0, 40);
    main.wire(-10, 0, -10, 40);
    main.wire(10, 0, 10, 40);
    if (grounded) main.ground(-10, 0);
}

// "filter": a hierarchical pin "in" on the first pin of a capacitor C1.
void filterCircuit(ProjectFixture& project) {
    // C1 at x = 10 puts its first pad at (0, 0), on the pin. Declaring "in" as the sheet's only
    // pin lets a placed sheet show one pad for it.
    CircuitEditor filter = project.circuit("filter");
    filter.pin("in", 0, 0);
    filter.part("Capacitor", "C1", 10, 0);
    project.sheetPins("filter", {"in"});
}

// The capture starts before the build, so a thrown message also has to have been logged at ERROR
// level. Only std::runtime_error is caught. A build that succeeds returns "nothing thrown", which
// makes the mismatch readable in EXPECT_EQ.
std::string buildError(ProjectFixture& project) {
    LogCapture log(torvex::LogLevel::ERROR);
    try {
        build(project);
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(log.hasLine("ERROR", e.what())) << e.what();
        return e.what();
    }
    return "nothing thrown";
}

// The grounded net takes the name GND. Every other net is named "_$$UNNAMED_" followed by a
// component pad id, here R1.0 or R1.1. Without a ground, checkConnectivity gives one Error
// finding, and requireCorrectCircuit throws.
TEST(HierarchicalNetlistTest, RcLoopFormsTwoNetsNamedAfterGroundOrFirstComponentPin) {
    struct Case {
        bool grounded;
        NetIds nets;
        CircuitMessage verdict;
    };
    const Case cases[] = {
        {true,
         {{"GND", "C[V1.0 R1.0] G[Ground#1.0] W[Wire#1.0 Wire#1.1]"},
          {"_$$UNNAMED_R1.1", "C[R1.1 V1.1] W[Wire#2.0 Wire#2.1]"}},
         {CircuitMessage::Correct, "The circuit is correct."}},
        {false,
         {{"_$$UNNAMED_R1.0", "C[R1.0 V1.0] W[Wire#1.0 Wire#1.1]"},
          {"_$$UNNAMED_R1.1", "C[R1.1 V1.1] W[Wire#2.0 Wire#2.1]"}},
         {CircuitMessage::Error, "The Circuit is not grounded."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grounded ? "grounded" : "not grounded");
        ProjectFixture project;
        rcLoop(project.circuit("main"), c.grounded);
        IntermediateNetlist result = build(project);
        EXPECT_EQ(padIds(result.nets), c.nets);
        EXPECT_EQ(componentNames(result), (std::vector<std::string>{"R1", "V1"}));

        auto messages = torvex_algo::checkConnectivity(result);
        EXPECT_EQ(messages, std::vector<CircuitMessage>{c.verdict});
        // This capture starts after checkConnectivity has run, so it holds only what
        // requireCorrectCircuit logs: the verdict text, at ERROR or INFO level to match the
        // verdict.
        LogCapture log(torvex::LogLevel::INFO);
        if (c.verdict.level == CircuitMessage::Error) {
            EXPECT_TRUE(throwsContaining<std::runtime_error>([&] { torvex_algo::requireCorrectCircuit(messages); },
                                                             "Incorrect circuit."));
            EXPECT_TRUE(log.hasLine("ERROR", c.verdict.text));
        } else {
            EXPECT_NO_THROW(torvex_algo::requireCorrectCircuit(messages));
            EXPECT_TRUE(log.hasLine("INFO", c.verdict.text));
        }
    }
}

// Each case expects exactly these Error findings, in this order, and nothing else, so a finding
// that is reported twice or one that is missing both fail.
TEST(HierarchicalNetlistTest, CheckReportsEveryFindingAsAnError) {
    struct Case {
        const char* what;
        std::function<void(ProjectFixture&)> draw;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a resistor pin touching nothing",
         [](ProjectFixture& p) {
             CircuitEditor main = p.circuit("main");
             // R1's pad at -10 is grounded. R2 at 20 has its pads at 10 and 30, so only the pad at
             // 30, numbered 1, touches nothing.
             main.part("Resistor", "R1", 0, 0);
             main.ground(-10, 0);
             main.part("Resistor", "R2", 20, 0);  // its first pin on R1's second
         },
         {"R2 pin 1 is unconnected."}},
        {"labels and wire ends are no connection",
         [](ProjectFixture& p) {
             CircuitEditor main = p.circuit("main");
             main.part("Resistor", "R1", 0, 0);
             main.ground(-10, 0);
             // The label sits alone on R1's pad at 10, and the wire's end at 30 touches nothing.
             // Neither counts as a partner for the pad it lies on.
             main.label("x", 10, 0);
             main.part("Resistor", "R2", 0, 40);
             main.ground(-10, 40);
             main.wire(10, 40, 30, 40);
         },
         {"R2 pin 1 is unconnected.", "R1 pin 1 is unconnected."}},
        {"a broken block and sheets placing no circuit, also one level down",
         [](ProjectFixture& p) {
             CircuitEditor main = p.circuit("main");
             main.part("Resistor", "R1", 0, 0);
             main.ground(-10, 0);
             // Both of R1's pads are grounded, so the only findings come from the block and the
             // sheets. The error from one level down is prefixed with the path S2.T1.
             main.ground(10, 0);
             p.files["five.v"] = "module five(input clk, input prop, input phy_clk, input phy_update, input reset);";
             main.block("Block", "B1", "five.v", 100, 0);
             main.sheet("S1", "nowhere", 200, 0);
             main.sheet("S2", "stage", 300, 0);
             p.circuit("stage").sheet("T1", "gone", 0, 0);
         },
         {"B1: Not enough ports", "S1: no circuit named nowhere", "S2.T1: no circuit named gone"}},
        {"a block whose source is gone: its error alone, not the pins and ground it leaves without partner",
         [](ProjectFixture& p) {
             CircuitEditor main = p.circuit("main");
             // R2 is ungrounded and unconnected, yet only the block's failure to open its file is
             // expected.
             main.part("Resistor", "R2", 20, 0);
             main.block("Block", "B1", "deleted.v", 100, 0);
         },
         {"B1: Failed to open file: deleted.v"}},
        {"a sheet pin of an empty sheet and a missing ground",
         [](ProjectFixture& p) {
             // The empty circuit declares one pin, so sheet S1 has a pad, numbered 0, that touches
             // nothing, and nothing in the project is grounded.
             p.circuit("main").sheet("S1", "empty", 0, 0);
             p.circuit("empty");
             p.sheetPins("empty", {"a"});
         },
         {"S1 pin 0 is unconnected.", "The Circuit is not grounded."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectFixture project;
        c.draw(project);
        std::vector<CircuitMessage> expected;
        // Every expected text is wrapped as an Error-level message, so a finding reported at
        // another level fails the comparison.
        for (const std::string& text : c.errors) expected.push_back({CircuitMessage::Error, text});
        EXPECT_EQ(torvex_algo::checkConnectivity(build(project)), expected);
    }
}

// R1's pads lie at -10 and 10, and R2's at 90 and 110, so the labels at 10 and 90 sit on R1.1 and
// R2.0 and can join only by name.
TEST(HierarchicalNetlistTest, LabelsWithTheSameNetJoinAndNameTheNet) {
    // R1 (0, 0) and R2 (100, 0) far apart; a label on R1's second pin, one on
    // R2's first pin, and optionally a ground or hierarchical pin on the first.
    struct Case {
        const char* first;
        const char* second;
        const char* extra;
        const char* netOfR1;
        const char* netOfR2;
    };
    const Case cases[] = {
        {"vout", "vout", "", "vout", "vout"},
        {"vout", "vout", "ground", "GND", "GND"},
        {"vout", "vout", "pin", "p.0", "p.0"},
        {"a", "b", "", "a", "b"},
        {"", "", "", "_$$UNNAMED_R1.1", "_$$UNNAMED_R2.0"},  // an unnamed label joins nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + "/" + c.second + "/" + c.extra);
        ProjectFixture project;
        CircuitEditor main = project.circuit("main");
        main.part("Resistor", "R1", 0, 0);
        main.part("Resistor", "R2", 100, 0);
        main.label(c.first, 10, 0);
        main.label(c.second, 90, 0);
        // c.extra is a const char*, so it is compared through std::string; == on two pointers
        // would compare addresses, not text.
        if (c.extra == std::string("ground")) main.ground(10, 0);
        if (c.extra == std::string("pin")) main.pin("p", 10, 0);
        IntermediateNetlist result = build(project);
        EXPECT_EQ(netOf(result, "R1.1"), c.netOfR1);
        EXPECT_EQ(netOf(result, "R2.0"), c.netOfR2);
    }
}

TEST(HierarchicalNetlistTest, SheetPinJoinsTheSubCircuitPinOfTheSameName) {
    ProjectFixture project;
    CircuitEditor main = project.circuit("main");
    // Because the sheet's left pad is 32 left of its x, the sheet at 100 has that pad at 68.
    main.part("Resistor", "R1", 58, 0);  // second pin at (68, 0): the sheet's left pad
    main.sheet("S1", "filter", 100, 0);
    filterCircuit(project);

    IntermediateNetlist result = build(project);
    // The net is named after the sub-circuit's pin pad, S1.in.0. It holds R1's pad, the sheet's
    // own pad S1.0 and the prefixed C1 pad from inside the copy.
    EXPECT_EQ(padIds(result.nets), (NetIds{{"S1.in.0", "H[S1.in.0] C[R1.1 S1.0 S1.C1.0]"},
                                           {"_$$UNNAMED_R1.0", "C[R1.0]"},
                                           {"_$$UNNAMED_S1.C1.1", "C[S1.C1.1]"}}));
    const auto& net = result.nets.at("S1.in.0");
    // The pin inside the copy is marked fromSubsheet, but the sheet's own pad is not, although
    // both carry the name S1.in.
    EXPECT_EQ(net.hierarchicalPins[0].netName, "S1.in");
    EXPECT_TRUE(net.hierarchicalPins[0].fromSubsheet);
    EXPECT_EQ(net.componentPins[1].netName, "S1.in");
    EXPECT_FALSE(net.componentPins[1].fromSubsheet);
    EXPECT_EQ(componentNames(result), (std::vector<std::string>{"R1", "S1.C1"}));
}

TEST(HierarchicalNetlistTest, SubCircuitIsSolvedOnceAndPlacedAsDisjointCopies) {
    ProjectFixture project;
    CircuitEditor main = project.circuit("main");
    main.part("Resistor", "R1", 58, 0);
    main.sheet("S1", "filter", 100, 0);
    main.part("Resistor", "R2", 58, 100);
    main.sheet("S2", "filter", 100, 100);
    filterCircuit(project);

    torvex_algo::SolvedSheets solved;
    LogCapture log(torvex::LogLevel::DEBUG);
    // The caller's cache is passed in so that it can be inspected after the build.
    IntermediateNetlist result = build(project, &solved);
    // Only one "Solving" line is logged, for S1, the first sheet placed. S2 reuses the cached
    // result, and the cache ends up with a single entry.
    EXPECT_EQ(torvex::test::linesContaining(log.lines(), "Solving hierarchical sheet"),
              std::vector<std::string>{"[DEBUG] Solving hierarchical sheetS1"});
    EXPECT_EQ(solved.size(), 1u);
    // Both copies lie on the same points; they connect by name only.
    EXPECT_EQ(padIds(result.nets), (NetIds{{"S1.in.0", "H[S1.in.0] C[R1.1 S1.0 S1.C1.0]"},
                                           {"S2.in.0", "H[S2.in.0] C[R2.1 S2.0 S2.C1.0]"},
                                           {"_$$UNNAMED_R1.0", "C[R1.0]"},
                                           {"_$$UNNAMED_R2.0", "C[R2.0]"},
                                           {"_$$UNNAMED_S1.C1.1", "C[S1.C1.1]"},
                                           {"_$$UNNAMED_S2.C1.1", "C[S2.C1.1]"}}));
    EXPECT_EQ(componentNames(result), (std::vector<std::string>{"R1", "R2", "S1.C1", "S2.C1"}));
}

TEST(HierarchicalNetlistTest, NestedSheetsPrefixEveryLevel) {
    ProjectFixture project;
    CircuitEditor main = project.circuit("main");
    main.part("Resistor", "R1", 58, 0);
    main.sheet("S1", "stage", 100, 0);
    CircuitEditor stage = project.circuit("stage");
    // The wire from the pin at (0, 0) reaches (10, 0). Sheet F at 42 has its left pad there, so
    // the pin of stage and the pin of filter end up on one net.
    stage.pin("x", 0, 0);
    stage.wire(0, 0, 10, 0);
    stage.sheet("F", "filter", 42, 0);  // left pad at (10, 0)
    project.sheetPins("stage", {"x"});
    filterCircuit(project);

    IntermediateNetlist result = build(project);
    // Prefixes stack per level, as in S1.F.C1. The outer pin pad S1.x.0 names the net, ahead of
    // the inner one, S1.F.in.0.
    EXPECT_EQ(padIds(result.nets),
              (NetIds{{"S1.x.0", "H[S1.x.0 S1.F.in.0] C[R1.1 S1.0 S1.F.0 S1.F.C1.0] W[S1.Wire#1.0 S1.Wire#1.1]"},
                      {"_$$UNNAMED_R1.0", "C[R1.0]"},
                      {"_$$UNNAMED_S1.F.C1.1", "C[S1.F.C1.1]"}}));
    EXPECT_EQ(componentNames(result), (std::vector<std::string>{"R1", "S1.F.C1"}));
}

TEST(HierarchicalNetlistTest, LabelsOfASubCircuitStayInsideEachCopy) {
    ProjectFixture project;
    CircuitEditor main = project.circuit("main");
    main.sheet("S1", "pair", 0, 0);
    main.sheet("S2", "pair", 0, 200);
    CircuitEditor pair = project.circuit("pair");
    // The two "link" labels sit on R1's pad at 10 and R2's pad at -10. The empty labels sit on the
    // other two pads.
    pair.part("Resistor", "R1", 0, 0);
    pair.part("Resistor", "R2", 0, 100);
    pair.label("link", 10, 0);
    pair.label("link", -10, 100);
    pair.label("", -10, 0);
    pair.label("", 10, 100);

    IntermediateNetlist result = build(project);
    // Label names are prefixed per copy, so S1.link and S2.link are separate nets, not one net
    // shared through the label.
    EXPECT_EQ(netOf(result, "S1.R1.1"), "S1.link");
    EXPECT_EQ(netOf(result, "S1.R2.0"), "S1.link");
    EXPECT_EQ(netOf(result, "S2.R1.1"), "S2.link");
    // The empty labels neither join nor name a net, so these nets fall back to the prefixed pad
    // id.
    EXPECT_EQ(netOf(result, "S1.R1.0"), "_$$UNNAMED_S1.R1.0");
    EXPECT_EQ(netOf(result, "S1.R2.1"), "_$$UNNAMED_S1.R2.1");
}

// Wire#2 and Wire#3 share the point (60, 0), so they form one net. With no components, each net is
// named after its first wire pad.
TEST(HierarchicalNetlistTest, WireOnlyNetsAreNamedAfterTheirFirstWirePad) {
    ProjectFixture project;
    CircuitEditor main = project.circuit("main");
    main.wire(0, 0, 10, 0);
    main.wire(50, 0, 60, 0);
    main.wire(60, 0, 60, 10);
    EXPECT_EQ(padIds(build(project).nets),
              (NetIds{{"_$$UNNAMED_Wire#1.0", "W[Wire#1.0 Wire#1.1]"},
                      {"_$$UNNAMED_Wire#2.0", "W[Wire#2.0 Wire#2.1 Wire#3.0 Wire#3.1]"}}));
}

// Every case is checked by its exact message, through buildError, which also requires the message
// to have been logged.
TEST(HierarchicalNetlistTest, CircularSheetsAndRepeatedNamesAreRejectedByName) {
    struct Case {
        const char* what;
        std::function<void(ProjectFixture&)> draw;
        const char* error;
    };
    const Case cases[] = {
        {"a sheet placing its own circuit", [](ProjectFixture& p) { p.circuit("main").sheet("S1", "main", 0, 0); },
         "Circular sheet reference: main -> main"},
        {"a circuit placed back through another sheet",
         [](ProjectFixture& p) {
             p.circuit("main").sheet("S1", "filt", 0, 0);
             p.circuit("filt").sheet("T1", "main", 0, 0);
         },
         "Circular sheet reference: main -> filt -> main"},
        {"a cycle below the main circuit",
         [](ProjectFixture& p) {
             p.circuit("main").sheet("S1", "a", 0, 0);
             p.circuit("a").sheet("X", "b", 0, 0);
             p.circuit("b").sheet("Y", "a", 0, 0);
         },
         "Circular sheet reference: a -> b -> a"},
        {"a component named like one of a sheet",
         [](ProjectFixture& p) {
             // The sheet's R1 becomes S1.R1 in the flat netlist, so it clashes with the component
             // that already has that name in main.
             p.circuit("main").part("Resistor", "S1.R1", 0, 0);
             p.circuit("main").sheet("S1", "sub", 0, 100);
             p.circuit("sub").part("Resistor", "R1", 0, 0);
         },
         "Component name \"S1.R1\" is used twice in circuit \"main\""},
        {"a component named like an unnamed one of a sheet",
         [](ProjectFixture& p) {
             p.circuit("main").part("Resistor", "S1.Resistor#1", 0, 0);
             p.circuit("main").sheet("S1", "sub", 0, 100);
             // An unnamed part goes by its key, Resistor#1, so its flat name is S1.Resistor#1.
             p.circuit("sub").part("Resistor", "", 0, 0);
         },
         "Component name \"S1.Resistor#1\" is used twice in circuit \"main\""},
        {"two separate nets given one name",
         [](ProjectFixture& p) {
             p.circuit("main").part("Resistor", "R1", 0, 0);
             // The label sits on R1's pad at 10. The net of R1's other pad gets the default name
             // _$$UNNAMED_R1.0, which clashes with the label's name.
             p.circuit("main").label("_$$UNNAMED_R1.0", 10, 0);
         },
         "Two separate nets are both named \"_$$UNNAMED_R1.0\" in circuit \"main\""},
        {"sheets nested 40 deep",
         [](ProjectFixture& p) {
             for (int level = 0; level < 40; ++level)
                 p.circuit(level == 0 ? "main" : "l" + std::to_string(level))
                     .sheet("S", "l" + std::to_string(level + 1), 0, 0);
         },
         "Sheets nest deeper than 32 levels below main"},
        {"sheets placing the next one twice, 20 deep",
         [](ProjectFixture& p) {
             // Each level places the next one twice, so copies double per level. l4 lies 16 levels
             // above l20 and holds 2^16 = 65536 copies of R1, and l5 holds half as many.
             for (int level = 0; level < 20; ++level) {
                 CircuitEditor circuit = p.circuit(level == 0 ? "main" : "l" + std::to_string(level));
                 circuit.sheet("A", "l" + std::to_string(level + 1), 0, 0);
                 circuit.sheet("B", "l" + std::to_string(level + 1), 0, 100);
             }
             p.circuit("l20").part("Resistor", "R1", 0, 0);
         },
         "The hierarchy of l4 expands to more than 100000 components or nets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectFixture project;
        c.draw(project);
        EXPECT_EQ(buildError(project), c.error);
    }
}

TEST(HierarchicalNetlistTest, DebugDumpListsEveryPadLabelsFirst) {
    torvex_algo::IntermediateNet net;
    net.componentPins.push_back({"R1", "", 1, 0, 10, -2.5, false});
    net.labelPins.push_back({"Label#1", "vout", 0, 5, 10, -2.5, false});
    // The header line and the closing line each use this run of 67 dashes.
    const std::string rule(67, '-');
    {
        // At INFO level the dump writes nothing, so it is logged only at DEBUG.
        LogCapture quiet(torvex::LogLevel::INFO);
        torvex_algo::printIntermediateNetlists({net});
        EXPECT_EQ(quiet.text(), "");
    }
    LogCapture log(torvex::LogLevel::DEBUG);
    torvex_algo::printIntermediateNetlists({net});
    // Label pins are printed before component pins. Each pad line shows its id, net name, third
    // field, x and y. The field holding 5 does not appear, and R1's empty net name leaves two
    // spaces. Four empty lines follow the closing rule.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[DEBUG] Netlist" + rule,
                                                     "[DEBUG] Label pin: Label#1 vout 0 10 -2.5",
                                                     "[DEBUG] Component pin: R1  1 10 -2.5", "[DEBUG] " + rule,
                                                     "[DEBUG] ", "[DEBUG] ", "[DEBUG] ", "[DEBUG] "}));
}

TEST(HierarchicalNetlistTest, UnnamedItemsGoByTheirKeys) {
    ProjectFixture project;
    CircuitEditor main = project.circuit("main");
    // Unnamed parts get the keys Resistor#1 and Resistor#2, in the order they are placed. Their
    // pads lie at -10, 10 and 10, 30, so the grounds at -10 and 30 put Resistor#1.0 and
    // Resistor#2.1 on GND.
    main.part("Resistor", "", 0, 0);
    main.part("Resistor", "", 20, 0);
    main.ground(-10, 0);
    main.ground(30, 0);
    IntermediateNetlist result = build(project);
    EXPECT_EQ(componentNames(result), (std::vector<std::string>{"Resistor#1", "Resistor#2"}));
    EXPECT_EQ(padIds(result.nets),
              (NetIds{{"GND", "C[Resistor#1.0 Resistor#2.1] G[Ground#1.0 Ground#2.0]"},
                      {"_$$UNNAMED_Resistor#1.1", "C[Resistor#1.1 Resistor#2.0]"}}));
    // The circuit itself keeps the empty names, so it is saved as it was read.
    EXPECT_EQ(project.spec.circuits.at("main").items.at("Resistor#1").attributes.at("Name"), "");
}

}  // namespace
