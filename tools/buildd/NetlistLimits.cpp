/*
 * Checks an uploaded netlist against the size caps before it is parsed into a tree. The byte size
 * is checked first. Then yaml-cpp's event parser feeds LimitCheck, which counts every null,
 * scalar, sequence start and mapping start in one running total, and throws DesignError at the
 * first alias or over-long text. Text that is not YAML passes this check and is left to the
 * netlist reader.
 */
#include "NetlistLimits.h"

#include <sstream>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include "DesignGenerator.h"

namespace torvex::buildd {

namespace {

// Walks the document's events without building it.
class LimitCheck : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    // Map keys arrive as scalars too, so a key and its value count as two entries.
    void OnNull(const YAML::Mark&, YAML::anchor_t) override { count(); }
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {
        throw DesignError("netlist.yml uses YAML aliases, which are not accepted");
    }
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string& value) override {
        count();
        if (value.size() > kMaxNetlistText)
            throw DesignError("netlist.yml holds a text longer than " + std::to_string(kMaxNetlistText) + " bytes");
    }
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        count();
    }
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        count();
    }
    void OnMapEnd() override {}

private:
    void count() {
        if (++entries_ > kMaxNetlistEntries)
            throw DesignError("netlist.yml holds more than " + std::to_string(kMaxNetlistEntries) + " entries");
    }

    std::size_t entries_ = 0;
};

}  // namespace

void checkNetlistLimits(const std::string& netlistText) {
    if (netlistText.size() > kMaxNetlistBytes) throw DesignError("netlist.yml is too large");
    std::istringstream in(netlistText);
    try {
        YAML::Parser parser(in);
        LimitCheck check;
        // Walks every document in the text, and the one counter caps their sum.
        while (parser.HandleNextDocument(check)) {
        }
    } catch (const YAML::Exception&) {
        // Not YAML: the generator says so in its own words.
    }
}

}  // namespace torvex::buildd
