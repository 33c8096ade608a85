// A design's interface file as the build service (or anyone) left it in the
// project: any text. The parser gives a signal table, no result (not YAML),
// or the YAML library's representation error for entries it cannot convert;
// nothing else may come out of it.

#include <sstream>

#include <yaml-cpp/yaml.h>

#include "FuzzTarget.h"
#include "formats/ProjectInterfaceParser.h"

using namespace torvex;

TORVEX_FUZZ_TARGET(interface_file) {
    std::istringstream stream{std::string(fuzz::asText(data, size))};
    std::unique_ptr<ProjectInterface> interface;
    try {
        interface = ProjectInterfaceParser().parseStream(stream);
    } catch (const YAML::RepresentationException& e) {
        fuzz::check(!std::string(e.what()).empty(), "a conversion error without a message");
        return 0;
    }
    if (!interface) return 0;
    for (const auto& [name, signal] : interface->signals) {
        fuzz::check(name == signal.name, "a signal filed under another name: " + name);
    }
    return 0;
}
