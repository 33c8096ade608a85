// How loading a project grows with its size: a generated ladder of
// components (each a named part and an unnamed wire, every row grounded and
// labelled), in memory and through tv_build_open, with the exponent of a
// least-squares fit of log(time) on log(items).
//
//   build/bench/bench_project_load [largest-component-count]
//
// Baselines in the same run: inserting the same items into a plain map under
// keys made beforehand, read() of the circuit file, and loading the file
// with the YAML library (YAML::Load) against the event parse the readers use.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <yaml-cpp/yaml.h>

#include "bench/BestOf.h"
#include "formats/YamlTree.h"
#include "project/Circuit.h"
#include "tests/support/TempDirectory.h"
#include "torvexpy.h"

namespace {

namespace fs = std::filesystem;
using torvex::bench::bestOf;

// One generated item. It is written into the circuit file and, without extra, into a DesignItem.
struct Placed {
    std::string type;
    std::string name;  // empty: unnamed
    double x, y;
    std::string extra;  // one more attribute, "key: value"
};

// There are fifty components to a row. Each slot gives a Resistor in even columns or a Capacitor
// in odd ones, named P<slot>, plus a wire unless the slot ends the row. A ground marks the start
// of each row, and a label follows the last slot of a row or of the whole ladder. For 60
// components, row 0 has 50+49+1+1 = 101 items and row 1 has 10+10+1+1 = 22, 123 in all.
std::vector<Placed> ladder(int components) {
    constexpr int kPerRow = 50;
    std::vector<Placed> items;
    for (int slot = 0; slot < components; ++slot) {
        const int row = slot / kPerRow, column = slot % kPerRow;
        const double x = 40.0 * column, y = 40.0 * row;
        items.push_back({column % 2 ? "Capacitor" : "Resistor", "P" + std::to_string(slot), x, y, ""});
        if (column + 1 < kPerRow) items.push_back({"Wire", "", x + 20, y, "length: 20"});
        if (column == 0) items.push_back({"Ground", "", x - 10, y + 5, ""});
        if (column + 1 == kPerRow || slot + 1 == components)
            items.push_back({"Label", "", x + 10, y, "Net: row" + std::to_string(row % 7)});
    }
    return items;
}

std::string circuitText(const std::vector<Placed>& items) {
    std::string text = "is_main: true\nwidgets:\n";
    char number[64];
    for (const Placed& item : items) {
        text += "  - type_: " + item.type + "\n    x: ";
        // %g writes whole coordinates without decimals, e.g. 40 rather than 40.000000.
        std::snprintf(number, sizeof number, "%g\n    y: %g\n", item.x, item.y);
        text += number;
        text += "    attributes:\n      orient: 1.000000+0.000000j\n      Name: " +
                (item.name.empty() ? std::string("\"\"") : item.name) + "\n";
        if (!item.extra.empty()) text += "      " + item.extra + "\n";
    }
    return text;
}

// Carries only type, position and Name; the extra attribute is not set, so in memory the items
// have fewer attributes than in the file.
torvex::DesignItem designItem(const Placed& placed) {
    torvex::DesignItem item;
    item.spec.typeName = placed.type;
    item.x = placed.x;
    item.y = placed.y;
    item.attributes["Name"] = placed.name;
    return item;
}

double readFile(const fs::path& file) {
    // Sized once outside the timed runs, so only open, read and close are measured.
    std::vector<char> buffer(fs::file_size(file));
    return bestOf(3, [&] {
        int fd = ::open(file.c_str(), O_RDONLY);
        size_t got = 0;
        // read() may return fewer bytes than asked for, so the loop goes on until the buffer is
        // full or read returns 0 or less.
        for (ssize_t n; got < buffer.size() && (n = ::read(fd, buffer.data() + got, buffer.size() - got)) > 0;)
            got += static_cast<size_t>(n);
        ::close(fd);
    });
}

struct Point {
    double items, seconds;
};

// Least-squares slope of log(seconds) on log(items). For the points (1, 1) and (2, 4) the slope is
// ln 4 / ln 2 = 2, time growing with the square of size. The denominator is zero unless at least
// two item counts differ.
double fittedExponent(const std::vector<Point>& points) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Point& p : points) {
        const double x = std::log(p.items), y = std::log(p.seconds);
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double n = static_cast<double>(points.size());
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

void inMemory(int largest) {
    std::printf("Design::addItem (in memory)\n%10s %10s %12s %12s %8s\n", "items", "unnamed", "addItem ms",
                "plain map ms", "ratio");
    std::vector<Point> points;
    // Sizes start at largest/16 and double up to largest: for 50 000 that gives five sizes, from
    // 3125 to 50 000.
    for (int components = largest / 16; components <= largest; components *= 2) {
        const std::vector<Placed> placed = ladder(components);
        std::vector<torvex::DesignItem> prepared;
        for (const Placed& p : placed) prepared.push_back(designItem(p));
        size_t unnamed = std::ranges::count_if(placed, [](const Placed& p) { return p.name.empty(); });

        // One untimed run records the keys addItem assigns, unnamed items included. The map
        // baseline then inserts under the same keys without having to make them.
        std::vector<std::string> keys;
        {
            torvex::Circuit circuit;
            for (const auto& item : prepared) keys.push_back(circuit.addItem(item));
        }
        const double design = bestOf(3, [&] {
            // A new circuit for every run, so each run fills an empty one.
            torvex::Circuit circuit;
            for (const auto& item : prepared) circuit.addItem(item);
        });
        const double plain = bestOf(3, [&] {
            std::map<std::string, torvex::DesignItem> map;
            for (size_t i = 0; i < prepared.size(); ++i) map.insert_or_assign(keys[i], prepared[i]);
        });
        points.push_back({static_cast<double>(placed.size()), design});
        std::printf("%10zu %10zu %12.1f %12.1f %8.2f\n", placed.size(), unnamed, design, plain,
                    design / plain);
    }
    std::printf("fitted exponent of addItem time on items: %.3f\n\n", fittedExponent(points));
}

void throughBuildOpen(int largest) {
    const torvex::test::TempDirectory scratch;
    const fs::path project = scratch / "project";
    std::printf("tv_build_open (load, assemble the specification)\n%10s %10s %12s %12s %12s %8s\n", "components",
                "items", "file bytes", "open ms", "read() ms", "ratio");
    std::vector<Point> points;
    std::vector<std::pair<double, double>> parses;
    for (int components = largest / 16; components <= largest; components *= 2) {
        // The project directory is rebuilt for each size, so it holds only the current circuit
        // file.
        fs::remove_all(project);
        fs::create_directories(project / "circuit");
        const std::vector<Placed> placed = ladder(components);
        const fs::path file = project / "circuit" / "main.yml";
        std::ofstream(file) << circuitText(placed);

        bool ok = true;
        // One run for the sizes above half the largest, three for the rest.
        const double open = bestOf(components > largest / 2 ? 1 : 3, [&] {
            void* build = tv_build_open(project.c_str(), "token", nullptr, "http://127.0.0.1:9");
            // Any failed open clears ok and marks the row OPEN FAILED.
            ok = ok && build;
            if (build) tv_build_close(build);
        });
        const double read = readFile(file);
        // The same text that went into the file, rebuilt rather than read back.
        const std::string text = circuitText(placed);
        const double tree = bestOf(3, [&] {
            std::istringstream stream(text);
            ok = ok && torvex::yaml::loadTree(stream, "bench");
        });
        const double library = bestOf(1, [&] { ok = ok && YAML::Load(text).IsMap(); });
        parses.push_back({tree, library});
        points.push_back({static_cast<double>(placed.size()), open});
        std::printf("%10d %10zu %12ju %12.1f %12.2f %8.1f%s\n", components, placed.size(),
                    static_cast<uintmax_t>(fs::file_size(file)), open, read, open / read,
                    ok ? "" : "  OPEN FAILED");
    }
    std::printf("fitted exponent of tv_build_open time on items: %.3f\n", fittedExponent(points));
    std::printf("\nthe circuit file's YAML alone\n%10s %14s %14s %8s\n", "items", "event tree ms", "YAML::Load ms",
                "ratio");
    // points and parses were filled in the same order, so index i pairs the figures of one size.
    for (size_t i = 0; i < points.size(); ++i) {
        std::printf("%10.0f %14.1f %14.1f %8.1f\n", points[i].items, parses[i].first, parses[i].second,
                    parses[i].second / parses[i].first);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int largest = argc > 1 ? std::atoi(argv[1]) : 50'000;
    inMemory(largest);
    throughBuildOpen(largest);
    return 0;
}
