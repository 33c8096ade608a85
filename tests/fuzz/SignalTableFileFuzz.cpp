// Log setup and configuration files: any text. Reading gives a table, no
// result (not YAML) or the YAML library's representation error. A table that
// was read must survive being written and read again unchanged, or saving a
// project would alter the user's values. (Texts that are not UTF-8 cannot
// survive a YAML file, so such tables are not compared.)

#include <sstream>

#include <yaml-cpp/yaml.h>

#include "FuzzTarget.h"
#include "Utf8.h"
#include "formats/StudioSignalTableFiles.h"

using namespace torvex;

namespace {

bool read(const std::string& text, SignalTable& table) {
    std::istringstream stream(text);
    return readSignalTable(stream, table);
}

bool isUnicode(const SignalTable& table) {
    for (const auto& [name, value] : table.signals) {
        if (!fuzz::isUtf8(name) || !fuzz::isUtf8(value)) return false;
    }
    return true;
}

}  // namespace

TORVEX_FUZZ_TARGET(signal_table_file) {
    SignalTable table;
    try {
        if (!read(std::string(fuzz::asText(data, size)), table)) return 0;
    } catch (const YAML::RepresentationException&) {
        return 0;
    }
    if (!isUnicode(table)) return 0;

    std::vector<char> written = writeSignalTable(table);
    SignalTable reread;
    try {
        fuzz::check(read(std::string(written.begin(), written.end()), reread), "a written table is not YAML");
    } catch (const YAML::RepresentationException& e) {
        fuzz::fail(std::string("a written table cannot be read: ") + e.what());
    }
    fuzz::check(reread.signals == table.signals, "writing and reading a table changed it");
    return 0;
}
