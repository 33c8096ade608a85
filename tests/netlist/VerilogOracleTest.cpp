// The ports of every module of real Verilog libraries, compared with what
// yosys reads from the same files. A module matches when name, order,
// direction and width of all its ports agree; a module this reader refuses
// must say why. A module read differently without an error fails the test.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ports/VerilogModuleReader.h"

#include "PortPrinter.h"
#include "support/TempDirectory.h"

namespace fs = std::filesystem;
using torvex::Port;

namespace {

// A labelled folder that is searched recursively for .v files. A folder that does not exist is
// skipped.
struct Corpus {
    const char* name;
    const char* folder;
};

// Simulation and cell libraries shipped by Debian's yosys and iverilog.
const Corpus Corpora[] = {
    {"yosys cell libraries", "/usr/share/yosys"},
    {"iverilog examples", "/usr/share/doc/iverilog/examples"},
};

// Reads the whole file in binary mode so the reader sees every byte. Returns nullopt when the file
// cannot be opened.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Files holding only internal cells ("module \\$__MUL18X18") are not worth a yosys run.
bool declaresNamedModule(const std::string& text) {
    // A file with an include is always compared, because its modules may come from the included
    // text.
    if (text.find("`include") != std::string::npos) return true;
    // The search is purely textual, so the keyword also counts inside comments, strings or longer
    // identifiers.
    for (std::size_t at = text.find("module"); at != std::string::npos; at = text.find("module", at + 6)) {
        std::size_t name = text.find_first_not_of(" \t\r\n", at + 6);
        // name > at + 6 requires whitespace after the keyword, so "modules" and "module_x" do not
        // count, and a backslash-escaped name fails the letter test.
        if (name != std::string::npos && name > at + 6 && (std::isalpha(static_cast<unsigned char>(text[name])) || text[name] == '_'))
            return true;
    }
    return false;
}

// An exit status of zero from the version query means yosys can be run.
bool haveYosys() { return std::system("yosys -V >/dev/null 2>&1") == 0; }

// Ports of each module as yosys reads them; nullopt when yosys refuses the file
// (techmap files that need macros from the command line, say).
std::optional<std::map<std::string, std::vector<Port>>> yosysModules(const fs::path& file, const fs::path& scratch) {
    fs::path json = scratch / "out.json";
    // Reads the file as a library and blackboxes every module, so only interfaces are written. All
    // output is discarded and only the exit status decides success.
    std::string command = "yosys -q -p 'read_verilog -lib " + file.string() + "; blackbox =*; write_json " +
                          json.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::optional<std::string> text = readFile(json);
    if (!text) return std::nullopt;
    // ordered_json keeps the ports in file order, which samePorts compares position by position.
    auto design = nlohmann::ordered_json::parse(*text);
    std::map<std::string, std::vector<Port>> modules;
    for (const auto& [name, module] : design["modules"].items()) {
        // Escaped names are written with their backslash.
        std::vector<Port>& ports = modules[name.starts_with('\\') ? name.substr(1) : name];
        for (const auto& [portName, port] : module["ports"].items())
            ports.push_back({port["direction"].get<std::string>(), "", static_cast<int64_t>(port["bits"].size()), portName});
    }
    return modules;
}

// Refusals are only printed, while silent mismatches each become a test failure.
struct Tally {
    int matching = 0;
    int refused = 0;
    std::vector<std::string> silentMismatches;
    std::vector<std::string> refusals;
};

// Ports match by position on name, direction and width.
bool samePorts(const std::vector<Port>& ours, const std::vector<Port>& theirs) {
    if (ours.size() != theirs.size()) return false;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (ours[i].name != theirs[i].name || ours[i].direction != theirs[i].direction || ours[i].width != theirs[i].width)
            return false;
    }
    return true;
}

std::string describe(const std::vector<Port>& ports) {
    std::ostringstream text;
    for (const Port& port : ports) text << port.direction << " " << port.width << " " << port.name << "; ";
    return text.str();
}

// Files without a named module, or that yosys refuses, are skipped and count toward no total.
void compareFile(const fs::path& file, const fs::path& scratch, Tally& tally) {
    std::optional<std::string> source = readFile(file);
    if (!source || !declaresNamedModule(*source)) return;
    std::optional<std::map<std::string, std::vector<Port>>> expected = yosysModules(file, scratch);
    if (!expected) return;
    // Included files are looked up beside the file being read.
    torvex::IncludeReader beside = [&](const std::string& name) { return readFile(file.parent_path() / name); };
    torvex::VerilogModuleReader reader(*source, file.string(), beside);
    std::map<std::string, torvex::VerilogModule> ours;
    while (std::optional<torvex::VerilogModule> module = reader.next()) ours[module->name] = std::move(*module);
    // Errors outside any module are charged to every module of the file.
    std::vector<std::string> outside = reader.takeOutsideErrors();

    // The loop walks yosys's modules, so a module that only this reader finds is never counted.
    for (const auto& [name, ports] : *expected) {
        if (name.starts_with("$")) continue;
        auto module = ours.find(name);
        std::vector<std::string> errors = outside;
        if (module != ours.end()) errors.insert(errors.end(), module->second.errors.begin(), module->second.errors.end());
        // Any error makes the module refused, even if its ports would match. Only the first error
        // is recorded.
        if (!errors.empty()) {
            ++tally.refused;
            tally.refusals.push_back(name + ": " + errors.front());
        } else if (module != ours.end() && samePorts(module->second.ports, ports)) {
            ++tally.matching;
        } else {
            // A module that this reader did not produce, and that has no error, is also a silent
            // mismatch.
            tally.silentMismatches.push_back(file.string() + " " + name + "\n  yosys: " + describe(ports) + "\n  ours:  " +
                                             (module == ours.end() ? "(no module)" : describe(module->second.ports)));
        }
    }
}

TEST(VerilogOracleTest, PortsOfLibraryModulesAgreeWithYosys) {
    if (!haveYosys()) GTEST_SKIP() << "yosys is not installed";
    const torvex::test::TempDirectory scratch;
    for (const Corpus& corpus : Corpora) {
        if (!fs::is_directory(corpus.folder)) continue;
        std::vector<fs::path> files;
        // Paths are sorted after the scan so the printed reports come out in a fixed order.
        for (const auto& entry : fs::recursive_directory_iterator(corpus.folder))
            if (entry.is_regular_file() && entry.path().extension() == ".v") files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        Tally tally;
        for (const fs::path& file : files) compareFile(file, scratch.path(), tally);
        int total = tally.matching + tally.refused + static_cast<int>(tally.silentMismatches.size());
        std::cout << corpus.name << ": " << total << " modules, " << tally.matching << " match, " << tally.refused
                  << " refused with an error, " << tally.silentMismatches.size() << " differ silently\n";
        for (const std::string& refusal : tally.refusals) std::cout << "  refused " << refusal << "\n";
        for (const std::string& mismatch : tally.silentMismatches) ADD_FAILURE() << mismatch;
        // At least 99 percent must match, and refused modules count against that. For example, 200
        // modules need 198 matches.
        EXPECT_GE(tally.matching * 100, total * 99) << corpus.name;
    }
}

}  // namespace
