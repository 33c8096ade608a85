#pragma once

#include <cmath>
#include <complex>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/CircuitItemFactory.h"
#include "project/ProjectSpec.h"

namespace torvex::test {

// Places items on one circuit of a ProjectFixture. Positions are where the
// item's pad lands where that reads better (ground, label, pin).
class CircuitEditor {
public:
    CircuitEditor(Circuit& circuit, const CircuitItemFactory& factory) : circuit_(circuit), factory_(factory) {}

    // Any catalog type, its origin at (x, y); returns the item's key.
    std::string place(const std::string& type, const std::string& name, double x, double y,
                      std::complex<double> orientation = {1, 0}, const ItemAttributes& attributes = {}) {
        auto item = factory_.createItem(type);
        if (item->attributes.contains("Name") || !name.empty()) item->attributes["Name"] = name;
        for (const auto& [key, value] : attributes) item->attributes[key] = value;
        item->x = x;
        item->y = y;
        item->orientation = orientation;
        return circuit_.addItem(std::move(*item));
    }

    // A two-pin part lying from (x - 10, y) to (x + 10, y), or turned upright.
    std::string part(const std::string& type, const std::string& name, double x, double y, bool upright = false) {
        return place(type, name, x, y, upright ? std::complex<double>(0, 1) : std::complex<double>(1, 0));
    }

    // A wire whose ends are the two points.
    std::string wire(double x1, double y1, double x2, double y2) {
        double length = std::hypot(x2 - x1, y2 - y1);
        if (length == 0) throw std::invalid_argument("a wire needs two different ends");
        return place("Wire", "", (x1 + x2) / 2, (y1 + y2) / 2, {(x2 - x1) / length, (y2 - y1) / length},
                     {{"length", std::to_string(length)}});
    }

    // Its pad is at (x, y).
    std::string ground(double x, double y) { return place("Ground", "", x, y + 5); }
    std::string label(const std::string& net, double x, double y) {
        return place("Label", "", x, y, {1, 0}, {{"Net", net}});
    }
    std::string pin(const std::string& name, double x, double y) { return place("HierarchicalPin", name, x, y); }

    // A sheet of the circuit `sheetName`; its left pads at x - 32, right
    // pads at x + 32, top to bottom 10 apart around y.
    std::string sheet(const std::string& name, const std::string& sheetName, double x, double y) {
        return place("HierarchicalSheet", name, x, y, {1, 0}, {{"HierarchicalSheet", sheetName}});
    }

    std::string block(const std::string& type, const std::string& name, const std::string& fileName, double x,
                      double y) {
        return place(type, name, x, y, {1, 0}, {{"FileName", fileName}});
    }

    Circuit& circuit() { return circuit_; }

private:
    Circuit& circuit_;
    const CircuitItemFactory& factory_;
};

// A project assembled in memory: circuits by name, their sheet pins, and
// the block sources the item factory reads.
class ProjectFixture {
public:
    ProjectFixture() = default;
    ProjectFixture(const ProjectFixture&) = delete;
    ProjectFixture& operator=(const ProjectFixture&) = delete;

    // The circuit named `name`, created on first use (the first one is the
    // main circuit).
    CircuitEditor circuit(const std::string& name) {
        auto [entry, added] = spec.circuits.try_emplace(name);
        if (added) {
            entry->second.path = ResourcePath({"projects", "fixture", "circuit", name}, "/fixture", "yml");
            spec.sheets[name].name = name;
            if (spec.mainCircuitName.empty()) spec.mainCircuitName = name;
        }
        return CircuitEditor(entry->second, factory);
    }

    // The pins a sheet of `name` shows, top to bottom.
    void sheetPins(const std::string& name, std::vector<std::string> left, std::vector<std::string> right = {}) {
        CircuitSheet& sheet = spec.sheets[name];
        sheet.name = name;
        sheet.leftPins = std::move(left);
        sheet.rightPins = std::move(right);
    }

    std::string readSource(const std::string& path) const {
        auto file = files.find(path);
        if (file == files.end()) throw std::runtime_error("Failed to open file: " + path);
        return file->second;
    }

    SourceReader reader() const {
        return [this](const std::string& path) { return readSource(path); };
    }

    std::map<std::string, std::string> files;
    CircuitItemsSpec catalog;
    CircuitItemFactory factory{catalog, reader()};
    ProjectSpec spec;
};

}  // namespace torvex::test
