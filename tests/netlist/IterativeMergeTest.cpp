/*
 * Tests iterativeMerge against the rule in padsConnect and against pairwiseMerge, the reference in
 * PairwiseMerge.h. Two pads connect when their points are exactly equal or their names are equal
 * and non-empty. A pad marked fromSubsheet joins only by name. Hand-made cases fix the edge cases
 * and the order in which merged pads appear. Two randomized tests then require both merges to give
 * identical text: first on random net lists, then on whole builds of RandomCircuits, where the
 * merge is passed to HierarchicalNetlistBuilder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "netlist/HierarchicalNetlistBuilder.h"
#include "netlist/IterativeMerge.h"

#include "GeneratedCircuits.h"
#include "NetDescription.h"
#include "PairwiseMerge.h"
#include "ProjectFixture.h"

using torvex::test::fullText;
using torvex::test::padIds;
using torvex::test::pairwiseMerge;
using torvex_algo::IntermediateNet;
using torvex_algo::NetlistPad;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both numeric fields after the name are zero here; only the id, point, name and fromSubsheet
// matter to the cases below.
NetlistPad pad(const std::string& id, double x, double y, const std::string& netName = "", bool fromSubsheet = false) {
    return {id, netName, 0, 0, x, y, fromSubsheet};
}

IntermediateNet componentNet(NetlistPad p) {
    IntermediateNet net;
    net.componentPins.push_back(std::move(p));
    return net;
}

TEST(IterativeMergeTest, PadsConnectByExactPointOrSameName) {
    struct Case {
        const char* what;
        NetlistPad a;
        NetlistPad b;
        bool connect;
    };
    const Case cases[] = {
        {"same point", pad("a", 1.5, -2), pad("b", 1.5, -2), true},
        {"a hair apart", pad("a", 0.1 + 0.2, 0), pad("b", 0.3, 0), false},
        {"zero and negative zero are one point", pad("a", 0.0, -0.0), pad("b", -0.0, 0.0), true},
        {"NaN meets nothing, not even itself", pad("a", kNaN, 0), pad("b", kNaN, 0), false},
        {"same name far apart", pad("a", 0, 0, "vout"), pad("b", 9, 9, "vout"), true},
        {"empty names do not join", pad("a", 0, 0, ""), pad("b", 9, 9, ""), false},
        {"a sheet's pad joins by name", pad("a", 0, 0, "S1.in", true), pad("b", 9, 9, "S1.in"), true},
        {"a sheet's pad never joins by point", pad("a", 0, 0, "", true), pad("b", 0, 0), false},
        {"nor the other way round", pad("a", 0, 0), pad("b", 0, 0, "x", true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both argument orders are checked, so the rule must be symmetric. Merging two one-pad
        // nets must then give 1 net when they connect and 2 when they do not.
        EXPECT_EQ(torvex_algo::padsConnect(c.a, c.b), c.connect);
        EXPECT_EQ(torvex_algo::padsConnect(c.b, c.a), c.connect);
        std::vector<IntermediateNet> nets{componentNet(c.a), componentNet(c.b)};
        torvex_algo::iterativeMerge(nets);
        EXPECT_EQ(nets.size(), c.connect ? 1u : 2u);
    }
}

TEST(IterativeMergeTest, GroupGrowsByTakingTheEarliestTouchingNetNext) {
    // Net 0 touches only net 2; net 2 also touches net 1. Net 2 joins first,
    // then net 1; net 3 keeps to itself and moves up.
    std::vector<IntermediateNet> nets{componentNet(pad("n0", 0, 0)), componentNet(pad("n1", 5, 0)),
                                      componentNet(pad("n2", 0, 0)), componentNet(pad("n3", 7, 7))};
    // This wire pad at (5, 0) shares n1's point, so only net 2 links net 0 to net 1. The merged
    // net lists its component pads in the order their nets joined.
    nets[2].wirePins.push_back(pad("w", 5, 0));
    torvex_algo::iterativeMerge(nets);
    ASSERT_EQ(nets.size(), 2u);
    EXPECT_EQ(padIds(nets[0]), "C[n0.0 n2.0 n1.0] W[w.0]");
    EXPECT_EQ(padIds(nets[1]), "C[n3.0]");
}

// Random lists of nets: few points and names, so that many pads meet, with
// negative zeros, NaNs and pads of instantiated sheets among them.
std::vector<IntermediateNet> randomNets(std::mt19937& random) {
    // A third of the names are empty, so many pads can join only by point. One pad in four is a
    // sheet's pad, and each pad goes into one of the five lists at random.
    auto pick = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); };
    static const double coordinates[] = {0.0, -0.0, 1.0, 2.5, kNaN};
    static const char* const names[] = {"", "", "", "a", "b", "GND"};
    // There are 1 to 40 nets, with 1 to 3 pads each. The pads of net k all share the id "n" + k
    // and differ in their third field.
    std::vector<IntermediateNet> nets(1 + pick(40));
    for (std::size_t k = 0; k < nets.size(); ++k) {
        for (int p = 0, count = 1 + pick(3); p < count; ++p) {
            NetlistPad next{"n" + std::to_string(k), names[pick(6)], p, pick(6), coordinates[pick(5)],
                            coordinates[pick(5)], pick(4) == 0};
            std::vector<NetlistPad>* lists[] = {&nets[k].hierarchicalPins, &nets[k].componentPins,
                                                &nets[k].groundPins, &nets[k].labelPins, &nets[k].wirePins};
            lists[pick(5)]->push_back(std::move(next));
        }
    }
    return nets;
}

TEST(IterativeMergeTest, MatchesThePairwiseScanOnRandomNetLists) {
    // The fixed seed makes every round repeatable. ASSERT stops at the first round that differs
    // and reports its number.
    std::mt19937 random(20240611);
    for (int round = 0; round < 2000; ++round) {
        std::vector<IntermediateNet> fast = randomNets(random);
        std::vector<IntermediateNet> reference = fast;
        torvex_algo::iterativeMerge(fast);
        pairwiseMerge(reference);
        ASSERT_EQ(fullText(fast), fullText(reference)) << "round " << round;
    }
}

// The whole build of a circuit, written out so that two builds compare
// exactly; or the build's error.
std::string builtText(torvex::test::ProjectFixture& project, const torvex_algo::NetMerge& merge) {
    // The merge function goes into the builder, so the builds differ only in their merge. Any
    // std::runtime_error becomes the result text, so two builds that fail the same way also
    // compare equal.
    torvex_algo::Circuits circuits = project.spec.circuits;
    torvex_algo::SolvedSheets solved;
    try {
        auto result = torvex_algo::HierarchicalNetlistBuilder(project.factory, merge)
                          ._getHierarchicalNetlist(circuits.at("main"), circuits, project.spec, solved);
        std::ostringstream text;
        for (const auto& [name, net] : result.nets) text << name << '\n' << fullText({net});
        for (const auto& item : result.items) text << item.name << '\n';
        return text.str();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

TEST(IterativeMergeTest, MatchesThePairwiseScanOnRandomCircuits) {
    int built = 0;
    for (unsigned seed = 0; seed < 150; ++seed) {
        torvex::test::ProjectFixture project;
        // Each seed draws between 12 and 41 items per circuit, depending on seed % 30.
        torvex::test::RandomCircuits(seed).draw(project, 12 + static_cast<int>(seed % 30));
        std::string fast = builtText(project, torvex_algo::iterativeMerge);
        ASSERT_EQ(fast, builtText(project, pairwiseMerge)) << "seed " << seed;
        built += fast.find('\n') != std::string::npos;  // an error is one line
    }
    // At least 100 of the 150 seeds must build, so the comparison is not passing on error texts
    // alone.
    EXPECT_GT(built, 100);
}

}  // namespace
