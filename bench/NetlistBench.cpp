// Time of the netlist step of a build on a generated circuit (wall and CPU
// time, with the load average: the machine may be shared), the netlist
// writer against the YAML library's emitter and against a plain writer of
// the same bytes (every scalar appended as it is), and the merge against the
// pairwise reference scan:
//   build/bench/bench_netlist [components] [reference-components]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/BestOf.h"
#include "netlist/ConnectivityCheck.h"
#include "netlist/HierarchicalNetlistBuilder.h"
#include "netlist/NetlistConversion.h"
#include "netlist/NetlistGeneration.h"
#include "netlist/NetlistSerializer.h"
#include "tests/netlist/GeneratedCircuits.h"
#include "tests/netlist/PairwiseMerge.h"

namespace {

using torvex::bench::bestOf;

// The nets of the main circuit just before they are merged.
std::vector<torvex_algo::IntermediateNet> netsBeforeMerge(torvex::test::ProjectFixture& project) {
    std::vector<torvex_algo::IntermediateNet> captured;
    const torvex_algo::Circuits& circuits = project.spec.circuits;
    torvex_algo::SolvedSheets solved;
    // The builder calls this in place of its own merge. Each call overwrites the copy with the
    // nets as they stood before merging, and the build still goes on with merged nets.
    auto captureThenMerge = [&](std::vector<torvex_algo::IntermediateNet>& nets) {
        captured = nets;  // the last call is the main circuit's
        torvex_algo::iterativeMerge(nets);
    };
    torvex_algo::HierarchicalNetlistBuilder builder(project.factory, captureThenMerge);
    // The returned netlist is dropped; only what the callback captured is used.
    builder._getHierarchicalNetlist(circuits.at("main"), circuits, project.spec, solved);
    return captured;
}

// The netlist's bytes with no decision about quoting: the floor any writer
// of this layout stands on. Right only for texts that need no quotes.
void appendPlainPins(std::string& out, const char* indent, const std::vector<torvex::NetlistComponentPin>& pins) {
    // An empty pin list is written as a flow sequence on the key's own line. Otherwise each pin is
    // a block entry: number 3, type 1, owner R1 gives the lines '- number: 3', '  pin_type: 1' and
    // '  owner_name: R1', each after the indent.
    if (pins.empty()) out += " []";
    for (const auto& pin : pins) {
        out += '\n';
        out += indent;
        out += "- number: ";
        out += std::to_string(pin.number);
        out += '\n';
        out += indent;
        out += "  pin_type: ";
        out += std::to_string(pin.pinType);
        out += '\n';
        out += indent;
        out += "  owner_name: ";
        out += pin.ownerName;
    }
}

// Builds one string in the order components, nets, aliases, ending without a newline.
// compareWriters checks it byte for byte against the serializer, so any change here must keep that
// exact layout.
std::string plainNetlistText(const torvex::Netlist& netlist) {
    std::string out = "components:";
    // An empty map becomes a flow map on the key's line, as in 'components: {}'.
    if (netlist.components.empty()) out += " {}";
    for (const auto& component : netlist.components) {
        out += "\n  " + component.name + ":\n    type: " + component.type + "\n    pins:";
        appendPlainPins(out, "      ", component.pins);
        out += "\n    attributes:";
        if (component.attributes.empty()) out += " {}";
        // Attributes come out in the container's iteration order, each value written as it stands.
        for (const auto& [key, value] : component.attributes) out += "\n      " + key + ": " + value;
    }
    out += "\nnets:";
    if (netlist.nets.empty()) out += " {}";
    for (const auto& [name, pins] : netlist.nets) {
        out += "\n  " + name + ":";
        appendPlainPins(out, "    ", pins);
    }
    // Unlike components and nets, the aliases key is left out altogether when there are none.
    if (!netlist.aliases.empty()) out += "\naliases:";
    for (const auto& [alias, net] : netlist.aliases) out += "\n  " + alias + ": " + net;
    return out;
}

void compareWriters(const torvex::Netlist& netlist) {
    std::vector<char> written, emitted;
    std::string plain;
    // Each lambda keeps its output so that the three results can be compared after timing.
    double writer = bestOf(5, [&] { written = torvex::NetlistSerializer().serialize(netlist); });
    double emitter = bestOf(2, [&] { emitted = torvex::writeNetlistWithEmitter(netlist); });
    double floor = bestOf(5, [&] { plain = plainNetlistText(netlist); });
    // All three must match. Since the plain text never quotes, a single text that needs quotes is
    // enough to print BYTES DIFFER.
    const bool same = written == emitted && std::string(written.begin(), written.end()) == plain;
    // A ratio above one means the first figure is the slower one: with the writer at 4 ms and
    // plain at 2 ms the line shows 2.00x plain.
    std::printf("  writer %.1f ms, YAML library's emitter %.1f ms (%.1fx the writer), plain writer %.1f ms "
                "(writer %.2fx plain)%s\n",
                writer, emitter, emitter / writer, floor, writer / floor, same ? "" : "  BYTES DIFFER");
}

double cpuMilliseconds() {
    timespec now{};
    // Counts the CPU time of every thread of the process, so with several threads busy the CPU
    // figure can exceed the wall figure.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // For 2 s and 500000000 ns this gives 2500 ms.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The step as a build runs it, the netlist freed and the file's bytes made
// included: the fastest of five runs in wall time and in CPU time.
void timeStepAsBuilt(torvex::test::ProjectFixture& project) {
    // Starts huge so that the first run replaces it. The CPU minimum and the wall minimum may come
    // from different runs.
    double cpu = 1e300;
    double wall = bestOf(5, [&] {
        const double start = cpuMilliseconds();
        {
            torvex::Netlist netlist = torvex_algo::generateNetlist(project.spec, project.factory, project.reader());
            torvex::NetlistSerializer().serialize(netlist);
        }
        cpu = std::min(cpu, cpuMilliseconds() - start);
    });
    double load[3] = {};
    // Only load[0], the one-minute average, is printed; it stays 0 if the call fills nothing.
    getloadavg(load, 3);
    std::printf("  generateNetlist + serialize: %.1f ms wall, %.1f ms CPU (load average %.2f)\n", wall, cpu, load[0]);
}

void timeWholeStep(int components) {
    torvex::test::ProjectFixture project;
    torvex::test::drawLadder(project, components);
    torvex_algo::IntermediateNetlist result;
    // Each stage is timed on its own, on the output kept from the previous stage's last run: build
    // feeds check and convert, and convert feeds serialize.
    double build = bestOf(5, [&] {
        torvex_algo::SolvedSheets solved;
        result = torvex_algo::HierarchicalNetlistBuilder(project.factory)
                     ._getHierarchicalNetlist(project.spec.circuits.at("main"), project.spec.circuits, project.spec,
                                              solved);
    });
    double check = bestOf(5, [&] { torvex_algo::requireCorrectCircuit(torvex_algo::checkConnectivity(result)); });
    torvex::Netlist netlist;
    double convert = bestOf(5, [&] { netlist = torvex_algo::convertToNetlist(result, project.reader()); });
    std::size_t bytes = 0;
    double serialize = bestOf(5, [&] { bytes = torvex::NetlistSerializer().serialize(netlist).size(); });

    // A second, untimed build supplies the unmerged nets, since the timed build merges them
    // internally.
    std::vector<torvex_algo::IntermediateNet> nets = netsBeforeMerge(project);
    std::size_t pads = 0;
    for (const auto& net : nets) pads += net.padCount();
    // Each run merges a fresh copy, so every run starts from the same unmerged nets; the cost of
    // the copy is part of the figure.
    double merge = bestOf(5, [&] {
        auto copy = nets;
        torvex_algo::iterativeMerge(copy);
    });

    // The component count printed is the number of items the build produced, not the number
    // requested.
    std::printf("%d components: %zu nets (%zu pads) before merging, %zu after; netlist.yml %zu bytes\n",
                static_cast<int>(result.items.size()), nets.size(), pads, result.nets.size(), bytes);
    std::printf("  build %.1f ms (of which merge %.2f ms), check %.2f ms, convert %.1f ms, serialize %.1f ms\n", build,
                merge, check, convert, serialize);
    // The merge is not added here because it already runs inside the build.
    std::printf("  total %.1f ms\n", build + check + convert + serialize);
    timeStepAsBuilt(project);
    compareWriters(netlist);
}

void compareWithReference(int components) {
    torvex::test::ProjectFixture project;
    torvex::test::drawLadder(project, components);
    std::vector<torvex_algo::IntermediateNet> nets = netsBeforeMerge(project);
    std::vector<torvex_algo::IntermediateNet> fastResult;
    std::vector<torvex_algo::IntermediateNet> referenceResult;
    // fastResult is reset from nets on every run, so the kept result is that of one merge of the
    // unmerged input.
    double fast = bestOf(5, [&] {
        fastResult = nets;
        torvex_algo::iterativeMerge(fastResult);
    });
    double reference = bestOf(1, [&] {
        referenceResult = nets;
        torvex::test::pairwiseMerge(referenceResult);
    });
    // Vector equality also compares order, so both merges must yield the nets in the same
    // sequence.
    bool same = fastResult == referenceResult;
    std::printf("%d components, %zu nets: merge %.3f ms, pairwise reference %.1f ms, %.0fx faster%s\n", components,
                nets.size(), fast, reference, reference / fast, same ? "" : "  RESULTS DIFFER");
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number. The reference comparison has its own, smaller
    // default count.
    int components = argc > 1 ? std::atoi(argv[1]) : 5000;
    int referenceComponents = argc > 2 ? std::atoi(argv[2]) : 300;
    timeWholeStep(components);
    compareWithReference(referenceComponents);
    return 0;
}
