#pragma once

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "catalog/MonitorItemFactory.h"
#include "project/Monitor.h"
#include "project/ResourceParser.h"
#include "project/ResourceSerializer.h"

namespace torvex {

// Reads a monitor file (one dashboard): the circuit file's format without
// "is_main", widgets from the monitor catalog. A resizable widget takes the
// size its "dim_x" and "dim_y" attributes ask for, within the catalog's
// bounds. Failures as for circuit files.
class StudioMonitorParser : public ResourceParser {
public:
    // `monitorName` only names the monitor in messages.
    explicit StudioMonitorParser(const MonitorItemFactory& factory, std::string monitorName = {})
        : factory_(factory), monitorName_(std::move(monitorName)) {}

    std::unique_ptr<Resource> parse(std::ifstream& stream, uint64_t size) override;

    // The same, for any input stream.
    std::unique_ptr<Monitor> parseStream(std::istream& stream);

private:
    const MonitorItemFactory& factory_;
    std::string monitorName_;
};

// Writes a monitor file like a circuit file, without "is_main".
class StudioMonitorSerializer : public ResourceSerializer {
public:
    std::vector<char> serialize(const Resource& resource) override;
    std::vector<char> serialize() override;  // "widgets: []"
};

}  // namespace torvex
