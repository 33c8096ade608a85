/*
 * Exercises the project service end to end on copies of a fixture project placed in a per-test
 * temporary directory. Each test loads a project by directory through services.projectService,
 * which registers it in services.workspace under its directory name. The test then reads single
 * resources with loadResource or asks getProjectSpec for the assembled specification.
 * Specifications are cached per project, so a test that changes files after a first getProjectSpec
 * call either expects the cached copy back or drops the entry through specCache().eraseUnder
 * first. Loading creates any missing kind directories, which is why tests work on copies.
 */
#include "projectservice/ProjectService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/StudioCircuitFile.h"
#include "formats/StudioLogParser.h"
#include "formats/StudioMonitorFile.h"
#include "formats/StudioSignalTableFiles.h"
#include "log/Error.h"
#include "project/Log.h"
#include "project/Monitor.h"
#include "projectservice/ProjectServices.h"
#include "support/LogCapture.h"
#include "support/TempDirectory.h"

using torvex::Circuit;
using torvex::Project;
using torvex::ProjectSpec;
using torvex::ResourceDTO;
using torvex::ResourcePath;
using torvex::test::LogCapture;
using torvex::test::linesContaining;
using torvex::test::TempDirectory;
using Segments = std::vector<std::string>;

namespace {

namespace fs = std::filesystem;

// A log of one signal "v" with samples at the given times.
std::string logBytes(std::initializer_list<double> times) {
    // Bytes accumulate in order: first a word holding 1, then the signal name "v" with its
    // terminating zero byte, then for each time a pair of words, the time and a value of twice the
    // time. For {0, 1} that is 8 + 2 + 2 * 16 = 42 bytes.
    std::string bytes;
    // Appends w as 8 bytes, lowest byte first, whatever the host byte order.
    auto word = [&](uint64_t w) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(w >> (8 * i)));
    };
    word(1);
    bytes += std::string("v\0", 2);
    for (double t : times) {
        // bit_cast takes the exact bit pattern of the double, so the value is stored without any
        // text conversion or rounding.
        word(std::bit_cast<uint64_t>(t));
        word(std::bit_cast<uint64_t>(t * 2));
    }
    return bytes;
}

// Each test gets a fresh TempDirectory and a fresh ProjectServices, so the workspace and the spec
// cache start empty every time.
class ProjectServiceTest : public ::testing::Test {
protected:
    // A copy of the fixture project (loading creates the missing kind
    // directories, and some tests change files).
    std::string copyFixture(const std::string& as = "fixture") {
        const fs::path target = tmp.path() / as;
        fs::copy(fs::path(TORVEX_TEST_DATA) / "fixture-project", target, fs::copy_options::recursive);
        return target.string();
    }

    // The segment form of a loaded project's path, as getProjectSpec and the spec cache accept it.
    Segments projectSegments(const std::string& name = "fixture") { return {"projects", name}; }

    // Tests reach the service through the shared services object, so the workspace and spec cache
    // they inspect are the ones the service fills.
    torvex::ProjectService& service() { return services.projectService; }

    TempDirectory tmp;
    torvex::ProjectServices services;
};

TEST_F(ProjectServiceTest, LoadingListsEveryKindInNameOrderAndCreatesMissingKindDirectories) {
    // A dotted directory name checks that the project name keeps everything after the last slash
    // and does not stop at the dot.
    const std::string directory = copyFixture("fixture.v2");
    ASSERT_FALSE(fs::exists(directory + "/log"));
    tmp.write("fixture.v2/log/run.tslog", logBytes({0, 1}));
    fs::remove_all(directory + "/log");  // the kind directory is missing altogether
    // Files in a kind directory that are not lower-case ".yml", including ".YML", are expected to
    // stay out of the circuit table, which must list only aux, filt and main.
    tmp.write("fixture.v2/circuit/notes.txt", "not a circuit");
    tmp.write("fixture.v2/circuit/UPPER.YML", "not listed either");

    // The trailing "/." must not change the project's name or root: the path checked below still
    // ends in "fixture.v2" under tmp.
    ASSERT_TRUE(service().loadProject(directory + "/."));
    const Project* project = services.workspace.find("fixture.v2");
    ASSERT_NE(project, nullptr) << "the project is named by its whole directory name";
    EXPECT_EQ(project->path, ResourcePath({"projects", "fixture.v2"}, tmp.path().string(), ""));
    // All five kind directories, including the removed log directory, must exist after loading.
    for (const char* kind : {"circuit", "configuration", "monitor", "logsetup", "log"}) {
        EXPECT_TRUE(fs::is_directory(directory + "/" + kind)) << kind;
    }

    // Per kind: the entry names expected in table order, plus checks on the dynamic type of the
    // parser and serializer attached to each entry.
    struct Expected {
        std::string kind;
        std::vector<std::string> names;
        bool (*parserIsRight)(const torvex::ResourceParser*);
        bool (*serializerIsRight)(const torvex::ResourceSerializer*);
    };
    // Logs get a parser but no serializer, so log entries can be read but not written; the log
    // list is empty because the log directory was removed before loading.
    const Expected expected[] = {
        {"circuit", {"aux", "filt", "main"},
         [](auto* p) { return dynamic_cast<const torvex::StudioCircuitParser*>(p) != nullptr; },
         [](auto* s) { return dynamic_cast<const torvex::StudioCircuitSerializer*>(s) != nullptr; }},
        {"configuration", {"default"},
         [](auto* p) { return dynamic_cast<const torvex::StudioConfigurationParser*>(p) != nullptr; },
         [](auto* s) { return dynamic_cast<const torvex::StudioConfigurationSerializer*>(s) != nullptr; }},
        {"monitor", {"panel"}, [](auto* p) { return dynamic_cast<const torvex::StudioMonitorParser*>(p) != nullptr; },
         [](auto* s) { return dynamic_cast<const torvex::StudioMonitorSerializer*>(s) != nullptr; }},
        {"logsetup", {"capture"},
         [](auto* p) { return dynamic_cast<const torvex::StudioLogSetupParser*>(p) != nullptr; },
         [](auto* s) { return dynamic_cast<const torvex::StudioLogSetupSerializer*>(s) != nullptr; }},
        {"log", {}, [](auto* p) { return dynamic_cast<const torvex::StudioLogParser*>(p) != nullptr; },
         [](auto* s) { return s == nullptr; }},
    };
    // Exactly five kinds, so both an extra kind and a missing one fail here.
    ASSERT_EQ(project->resources.size(), 5u);
    for (const Expected& e : expected) {
        const Project::KindTable& table = project->resources.at(e.kind);
        std::vector<std::string> names;
        // Tables iterate in name order, which is why the names can be compared with sorted
        // vectors.
        for (const auto& [name, entry] : table) {
            names.push_back(name);
            // An entry's URL is directory/kind/name plus ".tslog" for logs and ".yml" for every
            // other kind.
            EXPECT_EQ(entry->path.getUrl(), directory + "/" + e.kind + "/" + name + "." +
                                                 (e.kind == "log" ? "tslog" : "yml"));
            EXPECT_TRUE(e.parserIsRight(entry->parser.get())) << e.kind;
            EXPECT_TRUE(e.serializerIsRight(entry->serializer.get())) << e.kind;
        }
        EXPECT_EQ(names, e.names) << e.kind;
    }
}

TEST_F(ProjectServiceTest, LoadingSomethingThatIsNotADirectoryChangesNothing) {
    // tmp.write returns the written file's path, used here as a non-directory input.
    const std::string file = tmp.write("plain.yml", "widgets: []\n");
    // A missing path, a regular file and an empty string are each rejected: no project is
    // registered and the missing directory is not created.
    for (const std::string& directory : {(tmp / "missing").string(), file, std::string()}) {
        EXPECT_FALSE(service().loadProject(directory)) << directory;
    }
    EXPECT_TRUE(services.workspace.projects.empty());
    EXPECT_FALSE(fs::exists(tmp / "missing"));
}

TEST_F(ProjectServiceTest, ASecondProjectOfTheSameNameReplacesTheFirstAndItsSpecification) {
    // This first call builds and caches the specification of the first project, with its three
    // circuits.
    ASSERT_TRUE(service().loadProject(copyFixture()));
    EXPECT_EQ(service().getProjectSpec(projectSegments()).circuits.size(), 3u);
    // The second copy has the same directory name but a different parent and a single circuit with
    // no widgets.
    tmp.write("elsewhere/fixture/circuit/only.yml", "widgets: []\n");
    ASSERT_TRUE(service().loadProject(tmp / "elsewhere/fixture"));
    // Still one project, since the name is the key in the workspace.
    ASSERT_EQ(services.workspace.projects.size(), 1u);
    const Project* project = services.workspace.find("fixture");
    // The path root is the parent of the project directory, so it moves with the replacement.
    EXPECT_EQ(project->path.root, tmp / "elsewhere");
    EXPECT_EQ(project->resources.at("circuit").size(), 1u);

    // After the reload the cached three-circuit specification must not come back; the new one
    // names "only" as main because it is the sole circuit.
    const ProjectSpec spec = service().getProjectSpec(projectSegments());
    EXPECT_EQ(spec.projectDirectory, tmp / "elsewhere/fixture");
    EXPECT_EQ(spec.mainCircuitName, "only");
}

TEST_F(ProjectServiceTest, LoadsSingleResourcesWithTheirPathSet) {
    const std::string directory = copyFixture();
    // Samples at 0, 0.5 and 1.0 leave gaps of 0.5 and 0.5, so the mean sample interval checked
    // below is 0.5.
    tmp.write("fixture/log/run.tslog", logBytes({0, 0.5, 1.0}));
    ASSERT_TRUE(service().loadProject(directory));

    // Loads one resource by its four segments and checks that its path carries the tmp root and
    // the kind's extension; on failure it records the error and returns null, so the casts below
    // yield null and their ASSERTs stop the test.
    auto loaded = [&](const std::string& kind, const std::string& name) {
        std::unique_ptr<ResourceDTO> dto = service().loadResource({"projects", "fixture", kind, name});
        EXPECT_NE(dto, nullptr) << kind;
        EXPECT_NE(dto ? dto->resource : nullptr, nullptr) << kind;
        if (!dto || !dto->resource) return std::shared_ptr<torvex::Resource>();
        const std::string extension = kind == "log" ? "tslog" : "yml";
        EXPECT_EQ(dto->resource->path, ResourcePath({"projects", "fixture", kind, name}, tmp.path().string(), extension));
        return dto->resource;
    };
    // dynamic_pointer_cast yields null when the loaded resource is not of the expected class.
    auto main = std::dynamic_pointer_cast<Circuit>(loaded("circuit", "main"));
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isMain);
    EXPECT_EQ(main->items.size(), 9u);
    auto panel = std::dynamic_pointer_cast<torvex::Monitor>(loaded("monitor", "panel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->items.at("Plot#1").spec.width, 80);
    auto configuration = std::dynamic_pointer_cast<torvex::Configuration>(loaded("configuration", "default"));
    ASSERT_NE(configuration, nullptr);
    // Configuration signal values are kept as text, so "12" is compared as a string.
    EXPECT_EQ(configuration->signals.at("V1.Voltage"), "12");
    ASSERT_NE(std::dynamic_pointer_cast<torvex::LogSetup>(loaded("logsetup", "capture")), nullptr);
    auto log = std::dynamic_pointer_cast<torvex::Log>(loaded("log", "run"));
    ASSERT_NE(log, nullptr);
    EXPECT_DOUBLE_EQ(log->meanSampleInterval, 0.5);

    // Each of these yields null rather than an exception: an unknown name, a project never loaded,
    // an unknown kind, a path one segment short and a first segment other than "projects".
    for (const Segments& unknown : {Segments{"projects", "fixture", "circuit", "nope"},
                                    Segments{"projects", "other", "circuit", "main"},
                                    Segments{"projects", "fixture", "netlist", "main"},
                                    Segments{"projects", "fixture", "circuit"},
                                    Segments{"devices", "fixture", "circuit", "main"}}) {
        EXPECT_EQ(service().loadResource(unknown), nullptr) << unknown.size();
    }
}

TEST_F(ProjectServiceTest, AssemblesTheProjectSpecification) {
    const std::string directory = copyFixture();
    ASSERT_TRUE(service().loadProject(directory));
    // Captures INFO and above, so both the announcing line and any error lines land here.
    LogCapture capture(torvex::LogLevel::INFO);
    // A ResourcePath built from the directory reaches the same project as the segment form used
    // elsewhere.
    const ProjectSpec spec = service().getProjectSpec(ResourcePath::forProjectDirectory(directory));

    EXPECT_TRUE(capture.hasLine("INFO", "Getting project spec for project: fixture"));
    EXPECT_EQ(linesContaining(capture.lines(), "[ERROR]"), std::vector<std::string>{});
    EXPECT_EQ(spec.projectName, "fixture");
    EXPECT_EQ(spec.projectDirectory, directory);
    EXPECT_EQ(spec.mainCircuitName, "main") << "marked main, although aux comes first";
    ASSERT_EQ(spec.circuits.size(), 3u);
    EXPECT_EQ(spec.circuits.at("filt").path.getUrl(), directory + "/circuit/filt.yml");
    EXPECT_EQ(spec.sheets.at("filt").leftPins, std::vector<std::string>{"in"});
    EXPECT_EQ(spec.sheets.at("filt").rightPins, std::vector<std::string>{"out"});
    EXPECT_TRUE(spec.sheets.at("main").leftPins.empty());
    EXPECT_EQ(spec.interface.signals.size(), 2u);
    EXPECT_EQ(spec.interface.signals.at("V1.Voltage").address, 0x100);
    // 2 is the direction a DigitalInput port yields in ProjectSpecFactoryTest, here for digital
    // port 5.
    EXPECT_EQ(spec.digitalPortDirections[5], 2);
    EXPECT_TRUE(spec.analogOutputsUsed[2]);

    // An empty error together with two pads shows that the block's spec was filled from its
    // source.
    const torvex::CircuitItem& block = spec.circuits.at("main").items.at("G1");
    EXPECT_EQ(block.error, "") << "the block's source is found relative to the project";
    EXPECT_EQ(block.spec.pads.size(), 2u);
}

TEST_F(ProjectServiceTest, ABuildsSpecificationSkipsTheLastBuildsInterfaceWithoutCachingThat) {
    const std::string directory = copyFixture();
    ASSERT_TRUE(service().loadProject(directory));
    const ResourcePath project = ResourcePath::forProjectDirectory(directory);
    // Skip leaves the last build's interface out, and this result is not stored, so the next call
    // still assembles the specification.
    const ProjectSpec forBuild = service().getProjectSpec(project, torvex::ProjectService::LastBuild::Skip);
    EXPECT_TRUE(forBuild.interface.signals.empty());
    EXPECT_EQ(forBuild.circuits.size(), 3u);
    // This default call reads the interface and caches the full result.
    EXPECT_EQ(service().getProjectSpec(project).interface.signals.size(), 2u);
    EXPECT_EQ(service().getProjectSpec(project, torvex::ProjectService::LastBuild::Skip).interface.signals.size(), 2u)
        << "a cached specification is taken as it is";
}

TEST_F(ProjectServiceTest, UnreadableCircuitsAreLeftOutAndAnUnreadableInterfaceIsEmpty) {
    struct Case {
        const char* label;
        std::string interfaceText, interfaceReason;
    };
    const Case cases[] = {
        {"interface not YAML", "translators: [\n", "it is not YAML"},
        {"interface entry incomplete", "translators: [{name: a, type: Voltage}]", "has no \"address\""},
    };
    // Each case uses its own scratch copy; loading it under the same name "fixture" replaces the
    // project of the previous case.
    for (const Case& c : cases) {
        TempDirectory scratch;
        const fs::path directory = scratch.path() / "fixture";
        fs::copy(fs::path(TORVEX_TEST_DATA) / "fixture-project", directory, fs::copy_options::recursive);
        // An orientation that is not a complex number makes aux fail inside its reader, while
        // broken.yml below is not YAML at all, giving the two kinds of unreadable circuit.
        scratch.write("fixture/circuit/aux.yml",
                      "widgets: [{type_: Ground, x: 0, y: 0, attributes: {orient: 'sideways'}}]\n");
        scratch.write("fixture/circuit/broken.yml", "widgets: [\n");
        // The interface text differs per case; either way the interface must come out empty, with
        // exactly one error line naming the file.
        scratch.write("fixture/build/interface.yml", c.interfaceText);
        ASSERT_TRUE(service().loadProject(directory.string()));

        // The capture starts after loading, so only errors raised while assembling are seen.
        LogCapture capture(torvex::LogLevel::ERROR);
        const ProjectSpec spec = service()._getProjectSpec(projectSegments());
        EXPECT_EQ(spec.mainCircuitName, "main") << c.label;
        // Four circuit files minus the two unreadable ones leave main and filt, and sheets are
        // built only for the circuits kept.
        EXPECT_EQ(spec.circuits.size(), 2u) << c.label;
        EXPECT_EQ(spec.sheets.size(), 2u) << c.label;
        EXPECT_TRUE(spec.interface.signals.empty()) << c.label;

        const std::string url = directory.string();
        const std::string auxReason =
            "yaml-cpp: error at line 1, column 60: widget 1 (Ground): \"orient\": Invalid format for complex number.";
        EXPECT_TRUE(capture.hasLine("ERROR", "Error loading resource: " + auxReason)) << capture.text();
        // Entries read "url: reason" in name order, aux before broken; for a plain YAML error the
        // reason points back at the logged parsing error instead of repeating it.
        EXPECT_EQ(spec.unreadableCircuits,
                  (std::vector<std::string>{url + "/circuit/aux.yml: " + auxReason,
                                            url + "/circuit/broken.yml: not valid YAML (the parsing error above says where)"}));
        EXPECT_TRUE(capture.hasLine("ERROR", "Circuit aux could not be loaded and is left out: " + url +
                                                 "/circuit/aux.yml"))
            << capture.text();
        // The YAML parser's own error is logged under "Parsing error: " before the circuit is
        // reported as left out.
        EXPECT_TRUE(capture.hasLineStarting("ERROR", "Parsing error: ")) << c.label;
        EXPECT_TRUE(capture.hasLine("ERROR", "Circuit broken could not be loaded and is left out: " + url +
                                                 "/circuit/broken.yml"))
            << capture.text();
        const auto interfaceLines = linesContaining(capture.lines(), "Cannot read the interface of the last build " +
                                                                         url + "/build/interface.yml: ");
        ASSERT_EQ(interfaceLines.size(), 1u) << capture.text();
        EXPECT_NE(interfaceLines[0].find(c.interfaceReason), std::string::npos) << interfaceLines[0];
        // The same unreadable file also yields null through loadResource.
        EXPECT_EQ(service().loadResource({"projects", "fixture", "circuit", "aux"}), nullptr);
    }
}

TEST_F(ProjectServiceTest, ASecondAssemblyComesFromTheCacheWithoutReadingAnyFile) {
    const std::string directory = copyFixture();
    ASSERT_TRUE(service().loadProject(directory));
    const ProjectSpec first = service().getProjectSpec(projectSegments());
    ASSERT_EQ(first.circuits.size(), 3u);

    // With the circuit and build directories gone, any read would fail and log, so silence at
    // DEBUG shows the spec came from the cache.
    fs::remove_all(directory + "/circuit");
    fs::remove_all(directory + "/build");
    LogCapture capture(torvex::LogLevel::DEBUG);
    ProjectSpec second = service().getProjectSpec(projectSegments());
    EXPECT_EQ(second, first);
    EXPECT_EQ(capture.text(), "") << "nothing assembled, nothing read";

    // Changing the caller's copy must leave the cached value untouched.
    second.circuits.clear();
    EXPECT_EQ(service().getProjectSpec(projectSegments()), first) << "callers get copies";

    // The project key covers exactly one cached entry here, which eraseUnder removes and counts.
    EXPECT_EQ(service().specCache().eraseUnder(service().specCache().pathToHash(projectSegments())), 1u);
    LogCapture again(torvex::LogLevel::ERROR);
    // Reassembled from the emptied disk state: no circuits, and no interface because build was
    // removed too.
    const ProjectSpec third = service().getProjectSpec(projectSegments());
    EXPECT_TRUE(third.circuits.empty()) << "assembled anew once the entry is dropped";
    EXPECT_TRUE(third.interface.signals.empty());
}

TEST_F(ProjectServiceTest, AProjectThatWasNeverLoadedIsNotFound) {
    // getProjectSpec throws torvex::Error with status NotFound for an unloaded project, where
    // loadResource returns null in the same situation.
    try {
        service().getProjectSpec(projectSegments("nowhere"));
        FAIL() << "nothing thrown";
    } catch (const torvex::Error& e) {
        EXPECT_EQ(e.status(), torvex::Status::NotFound);
        EXPECT_STREQ(e.what(), "No project named \"nowhere\" is loaded");
    }
}

TEST_F(ProjectServiceTest, AnEmptyProjectHasNoCircuitsAndNoMainCircuit) {
    // tmp.mkdir returns the new directory's path; a directory with no kind directories still
    // loads.
    const std::string directory = tmp.mkdir("empty");
    ASSERT_TRUE(service().loadProject(directory));
    const ProjectSpec spec = service().getProjectSpec(projectSegments("empty"));
    EXPECT_TRUE(spec.circuits.empty());
    EXPECT_EQ(spec.mainCircuitName, "");
    // The port tables keep fixed sizes, 40 digital, 8 analog in and 32 analog out, even with no
    // circuits.
    EXPECT_EQ(spec.digitalPortDirections.size(), 40u);
    EXPECT_EQ(spec.analogInputsUsed.size(), 8u);
    EXPECT_EQ(spec.analogOutputsUsed.size(), 32u);
}

}  // namespace

namespace {

// The example project reads cleanly, and its schematic is drawn so that every
// pad lands on a pad of another item: wires end on pins, labels sit on pins
// or wire ends.
TEST_F(ProjectServiceTest, TheDemoProjectIsComplete) {
    // The example is copied before loading, since loading creates any missing kind directories.
    const fs::path directory = tmp.path() / "demo-project";
    fs::copy(fs::path(TORVEX_EXAMPLES) / "demo-project", directory, fs::copy_options::recursive);
    ASSERT_TRUE(service().loadProject(directory.string()));
    const Project& project = *services.workspace.find("demo-project");

    // WARNING and above, so a warning from any load or from the assembly fails the check below.
    LogCapture capture(torvex::LogLevel::WARNING);
    // Walks every listed entry of every kind and loads it through the service.
    for (const auto& [kind, table] : project.resources) {
        for (const auto& [name, entry] : table) {
            std::unique_ptr<ResourceDTO> dto = service().loadResource({"projects", "demo-project", kind, name});
            EXPECT_TRUE(dto && dto->resource) << kind << "/" << name;
        }
    }
    const ProjectSpec spec = service().getProjectSpec(projectSegments("demo-project"));
    // An empty capture after all loads and the assembly means no warning or error was logged
    // anywhere.
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(project.resources.at("log").size(), 1u);
    EXPECT_EQ(project.resources.at("monitor").size(), 1u);

    EXPECT_EQ(spec.mainCircuitName, "main");
    EXPECT_EQ(spec.sheets.at("filter").leftPins, std::vector<std::string>{"in"});
    EXPECT_EQ(spec.sheets.at("filter").rightPins, std::vector<std::string>{"out"});
    EXPECT_EQ(spec.digitalPortDirections[3], 2);
    EXPECT_EQ(spec.digitalPortDirections[0], 1);
    EXPECT_TRUE(spec.analogOutputsUsed[0]);

    // The structured binding is by value, so each circuit is a copy and updateItemSpec below
    // changes the copies, not spec.
    for (auto [name, circuit] : spec.circuits) {
        std::vector<std::pair<std::string, std::complex<double>>> pads;
        for (auto& [key, item] : circuit.items) {
            EXPECT_EQ(item.error, "") << key;
            // Recomputes the item's spec, pads included, with the project's sheets passed in.
            services.circuitItemFactory.updateItemSpec(item, spec.sheets);
            EXPECT_FALSE(item.spec.pads.empty()) << key;
            // Pads are recorded in drawing coordinates through padPosition, tagged with the owning
            // item's key.
            for (const torvex::DesignItemPad& pad : item.spec.pads) pads.emplace_back(key, item.padPosition(pad));
        }
        for (const auto& [key, at] : pads) {
            // A pad touches when another item's pad has exactly the same complex position; pads of
            // the same item never count, and there is no tolerance.
            bool touches = std::ranges::any_of(pads, [&](const auto& other) {
                return other.first != key && other.second == at;
            });
            EXPECT_TRUE(touches) << name << ": a pad of " << key << " at " << at << " touches nothing";
        }
    }
}

}  // namespace
