#pragma once

#include <complex>
#include <random>
#include <string>
#include <vector>

#include "ProjectFixture.h"

namespace torvex::test {

// Random circuits on a 5-unit grid small enough that pads often touch: two-
// and four-pin parts in all four orientations, wires (some diagonal), grounds,
// labels from a few names (one empty), and in "main" sheets of two sub-
// circuits, one of which places the other.
class RandomCircuits {
public:
    explicit RandomCircuits(unsigned seed) : random_(seed) {}

    void draw(ProjectFixture& project, int itemsPerCircuit) {
        project.circuit("main");
        project.sheetPins("leaf", {"p0", "p1"}, {"p2"});
        project.sheetPins("mid", {"p0"}, {"p1", "p2"});
        fill(project.circuit("main"), itemsPerCircuit, {"leaf", "mid"}, false);
        fill(project.circuit("mid"), itemsPerCircuit / 2, {"leaf"}, true);
        fill(project.circuit("leaf"), itemsPerCircuit / 2, {}, true);
    }

private:
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
    double coordinate() { return 5.0 * pick(8); }

    std::complex<double> orientation() {
        static const std::complex<double> turns[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        return turns[pick(4)];
    }

    void fill(CircuitEditor circuit, int items, const std::vector<std::string>& sheets, bool hasPins) {
        static const char* const labels[] = {"a", "b", "c", ""};
        for (int i = 0; i < items; ++i) {
            const std::string n = std::to_string(i);
            double x = coordinate();
            double y = coordinate();
            switch (pick(sheets.empty() ? 7 : 8)) {
                case 0:
                case 1: circuit.place(pick(2) ? "Resistor" : "Capacitor", "P" + n, x, y, orientation()); break;
                case 2: circuit.place("Transformer", "T" + n, x, y, orientation()); break;
                case 3: {
                    double length = 5.0 * (1 + pick(3));
                    std::complex<double> way = pick(4) ? orientation() : std::complex<double>(0.6, 0.8);
                    circuit.wire(x, y, x + length * way.real(), y + length * way.imag());
                    break;
                }
                case 4: circuit.ground(x, y); break;
                case 5: circuit.label(labels[pick(4)], x, y); break;
                case 6:
                    if (hasPins) circuit.pin("p" + std::to_string(pick(3)), x, y);
                    else circuit.ground(x, y);
                    break;
                default:
                    // One side of pads on the grid, the other off it.
                    circuit.sheet("S" + n, sheets[pick(static_cast<int>(sheets.size()))], x + (pick(2) ? 32 : -32), y);
                    break;
            }
        }
    }

    std::mt19937 random_;
};

// A large, regular circuit for timing: rows of 50 resistors and capacitors
// joined end to end by wires, each row grounded at its start and labelled at
// its end (rows share seven label names), and every 100th place a sheet of a
// four-component "cell" circuit. `components` counts every netlist component,
// those inside the sheets included.
inline void drawLadder(ProjectFixture& project, int components) {
    constexpr int kPerRow = 50;
    constexpr int kCellComponents = 4;
    CircuitEditor main = project.circuit("main");
    CircuitEditor cell = project.circuit("cell");
    project.sheetPins("cell", {"in"}, {"out"});
    cell.pin("in", 0, 0);
    cell.wire(0, 0, 10, 0);
    for (int i = 0; i < kCellComponents; ++i)
        cell.part(i % 2 ? "Capacitor" : "Resistor", "X" + std::to_string(i), 20.0 + 20 * i, 0);
    cell.place("HierarchicalPin", "out", 10.0 + 20 * kCellComponents, 0, {-1, 0});
    cell.ground(30, 0);

    int placed = 0;
    for (int slot = 0; placed < components; ++slot) {
        int row = slot / kPerRow;
        int column = slot % kPerRow;
        double x = 40.0 * column;
        double y = 40.0 * row;
        if (slot % 100 == 99 && placed + kCellComponents <= components) {
            // The sheet is 64 wide: its left pad sits where a part's first
            // pad would, and its right pad is wired back to the second.
            main.sheet("S" + std::to_string(slot), "cell", x + 22, y);
            main.wire(x + 54, y, x + 10, y);
            placed += kCellComponents;
        } else {
            main.part(column % 2 ? "Capacitor" : "Resistor", "P" + std::to_string(slot), x, y);
            ++placed;
        }
        if (column + 1 < kPerRow) main.wire(x + 10, y, x + 30, y);
        if (column == 0) main.ground(x - 10, y);
        if (column + 1 == kPerRow || placed >= components) main.label("row" + std::to_string(row % 7), x + 10, y);
    }
}

}  // namespace torvex::test
