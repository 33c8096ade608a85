#pragma once

#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "project/ResourceParser.h"
#include "project/ResourceSerializer.h"
#include "project/SignalTable.h"

namespace torvex {

// Log setups and configurations share one file format:
//
//   signals:
//     sig1: value1
//     sig2: value2
//
// Missing "signals" (or a null value) is an empty table. Keys and values are
// kept as text (a null value reads as "null"); a later duplicate key wins.

// Reads the stream into `table`. False when the text is not YAML (logged);
// throws YAML::RepresentationException when "signals" or an entry is not
// what the format allows.
bool readSignalTable(std::istream& stream, SignalTable& table);

// The file content for `table`, entries in ascending name order; an empty
// table is written "signals: {}".
std::vector<char> writeSignalTable(const SignalTable& table);

template <class Table>
class SignalTableParser : public ResourceParser {
public:
    std::unique_ptr<Resource> parse(std::ifstream& stream, uint64_t /*size*/) override {
        auto table = std::make_unique<Table>();
        if (!readSignalTable(stream, *table)) return nullptr;
        return table;
    }
};

template <class Table>
class SignalTableSerializer : public ResourceSerializer {
public:
    std::vector<char> serialize(const Resource& resource) override {
        const auto* table = dynamic_cast<const Table*>(&resource);
        if (!table) {
            throw std::invalid_argument("the " + std::string(Table::kKind) +
                                        " serializer was given a resource of another kind");
        }
        return writeSignalTable(*table);
    }
    std::vector<char> serialize() override { return writeSignalTable(Table{}); }
};

class StudioLogSetupParser : public SignalTableParser<LogSetup> {};
class StudioLogSetupSerializer : public SignalTableSerializer<LogSetup> {};
class StudioConfigurationParser : public SignalTableParser<Configuration> {};
class StudioConfigurationSerializer : public SignalTableSerializer<Configuration> {};

}  // namespace torvex
