// The build service's compiling of an uploaded netlist.yml: any bytes.
//   byte 0: bit 0 picks the image format (program or circuit);
//   the rest: the netlist text.
// A netlist is refused with a DesignError, or built into an image of the
// chosen format and a signal table that reads back as YAML with every name
// once and every signal on addresses of its own, from 0x0100 on after the
// control registers.

#include <yaml-cpp/yaml.h>

#include <set>
#include <string>

#include "DesignGenerator.h"
#include "FuzzTarget.h"

using namespace torvex;
using buildd::ImageFormat;

TORVEX_FUZZ_TARGET(build_netlist) {
    fuzz::InputReader input(data, size);
    const ImageFormat format = input.byte() & 1 ? ImageFormat::Program : ImageFormat::Circuit;
    buildd::GeneratedDesign design;
    try {
        design = buildd::generateDesign(std::string(input.rest()), format);
    } catch (const buildd::DesignError&) {
        return 0;
    }
    fuzz::check(design.image.starts_with(format == ImageFormat::Program ? "TVXSIM1\n" : "TVXSIM2\nstep "),
                "an image without its format's first line");

    YAML::Node table;
    try {
        table = YAML::Load(design.interfaceYml);
    } catch (const YAML::Exception& e) {
        fuzz::fail("the signal table does not read back: " + e.msg);
    }
    std::set<std::string> names;
    int next = 0x0100;
    for (const YAML::Node& signal : table["translators"]) {
        const std::string name = signal["name"].as<std::string>();
        const int address = signal["address"].as<int>();
        fuzz::check(names.insert(name).second, "two signals are named " + name);
        if (address < 0x0100) continue;  // the control registers
        fuzz::check(address >= next, "signal " + name + " overlaps the one before");
        const std::string type = signal["type"].as<std::string>();
        next = address + (type == "Resistance" || type == "SinePeriod" ? 2 : 1);
    }
    return 0;
}
