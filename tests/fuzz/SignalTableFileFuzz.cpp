// Log setup and configuration files: any text. Reading gives a table, no
// result (not YAML) or the YAML library's representation error. A table that
// was read must survive being written and read again unchanged, or saving a
// project would alter the user's values. (YAML text is Unicode: bytes that
// are not UTF-8 are written as U+FFFD, so such tables are not compared.)

#include <sstream>

#include <yaml-cpp/yaml.h>

#include "FuzzTarget.h"
#include "formats/StudioSignalTableFiles.h"

using namespace torvex;

namespace {

bool read(const std::string& text, SignalTable& table) {
    std::istringstream stream(text);
    return readSignalTable(stream, table);
}

// Well-formed UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                             : lead >= 0xF0 && lead <= 0xF4                 ? 4
                                                                                             : 0;
        if (length == 0 || i + length > text.size()) return false;
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool isUnicode(const SignalTable& table) {
    for (const auto& [name, value] : table.signals) {
        if (!isUtf8(name) || !isUtf8(value)) return false;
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
