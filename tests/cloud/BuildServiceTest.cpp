#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <yaml-cpp/yaml.h>

#include <optional>
#include <thread>

#include "BuildServiceProcess.h"
#include "Files.h"
#include "ServiceOverScheme.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "ZipFixtures.h"
#include "cloud/BuildPaths.h"
#include "cloud/CloudClient.h"
#include "cloud/RequestArchive.h"
#include "cloud/ResultArchive.h"

using namespace torvex;
using namespace torvex::test;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

const std::string kNetlist = R"(components:
  R1:
    type: Resistor
    pins:
      - number: 0
        pin_type: 0
        owner_name: R1
      - number: 1
        pin_type: 0
        owner_name: R1
    attributes:
      ShowValue: false
      Resistance: 100
  V1:
    type: VoltageAC
    pins:
      - number: 0
        pin_type: 0
        owner_name: V1
      - number: 1
        pin_type: 0
        owner_name: V1
    attributes:
      Amplitude: 10
      Period: 20e-3
      Phase: 0.0
  S1:
    type: Switch
    pins: []
    attributes: {}
  C1:
    type: Capacitor
    pins: []
    attributes:
      ShowValue: true
nets:
  GND:
    - number: 1
      pin_type: 0
      owner_name: R1
)";

bool isFinal(const std::string& status) { return status == "DONE" || status == "ERROR" || status == "CANCELLED"; }

// Polls until the build ends; `seen` collects every status on the way.
RequestStatus pollUntilFinal(CloudClient& client, const std::string& requestId, std::vector<std::string>* seen = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        RequestStatus status = client.updateRequestStatus(requestId);
        if (seen) seen->push_back(status.status);
        if (isFinal(status.status)) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the build did not end";
    return {};
}

// A project directory whose netlist directory holds `files`, packed as a request archive.
std::string packNetlist(const BuildPaths& paths, const std::map<std::string, std::string>& files) {
    for (const auto& [name, content] : files) writeFile(paths.netlistDirectory() / name, content);
    fs::path archive = paths.newRequestArchive();
    packRequestArchive(paths.netlistDirectory(), archive);
    return archive.string();
}

struct InterfaceEntry {
    std::string name, type, defaultValue;
    int address;
    bool w, isPublic;
    bool operator==(const InterfaceEntry&) const = default;
};

void PrintTo(const InterfaceEntry& e, std::ostream* os) {
    *os << e.name << " " << e.type << " @" << e.address << " =" << e.defaultValue << (e.w ? " w" : "")
        << (e.isPublic ? " public" : "");
}

std::vector<InterfaceEntry> readInterface(const fs::path& file) {
    std::vector<InterfaceEntry> entries;
    for (const YAML::Node& n : YAML::LoadFile(file.string())["translators"]) {
        entries.push_back({n["name"].as<std::string>(), n["type"].as<std::string>(), n["default_value"].as<std::string>(),
                           n["address"].as<int>(), n["w"].as<bool>(), n["public"].as<bool>()});
    }
    return entries;
}

class BuildServiceTest : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override {
        if (service_.started()) {
            EXPECT_EQ(service_.stop(), 0) << "torvex-buildd did not end cleanly on SIGTERM";
        }
    }

    // Starts the service over this test's scheme.
    const std::string& start(BuildServiceProcess::Settings settings = {}) { return service_.start(work_.path(), settings); }

    TempDir work_;
    TempDir project_;
    BuildPaths paths_{project_.path()};
    ServiceOverScheme service_{GetParam()};
};

// The older image format, kept for boards that only run programs.
TEST_P(BuildServiceTest, BuildsAProjectForTheVirtualBoard) {
    const std::string& url = start({.stepDelay = "0.05", .imageFormat = "1"});
    EXPECT_THAT(url, ::testing::StartsWith(std::string(GetParam()) + "://127.0.0.1:"));
    CloudClient client(url, "token-1");

    ASSERT_TRUE(client.checkID());
    std::string requestId = client.requestImplementation(packNetlist(paths_, {{"netlist.yml", kNetlist}}), "fast");
    std::vector<std::string> seen;
    RequestStatus result = pollUntilFinal(client, requestId, &seen);
    ASSERT_EQ(result.status, "DONE") << result.payload;

    // Statuses only move forward: NEW, then progress numbers, then DONE.
    const std::vector<std::string> order{"NEW", "25", "50", "75", "DONE"};
    std::size_t rank = 0;
    for (const std::string& status : seen) {
        auto at = std::find(order.begin() + static_cast<long>(rank), order.end(), status);
        ASSERT_NE(at, order.end()) << "status " << status << " out of order";
        rank = static_cast<std::size_t>(at - order.begin());
    }

    ::testing::internal::CaptureStderr();
    bool installed = installResultArchive(result.payload, paths_.resultArchive(), paths_.buildDirectory());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(installed);

    EXPECT_EQ(readFile(paths_.buildDirectory() / "Torvex.bin"), "TVXSIM1\nsine 0x0106 655350 0.02\n");
    std::vector<InterfaceEntry> expected{
        {"GLB_CTRL", "Integer", "0", 0x01, true, false},      {"TIMING_CTRL", "Integer", "0", 0x02, true, false},
        {"READ_BACK_CFG", "Integer", "0", 0x03, true, false}, {"TIME_LO", "Integer", "0", 0x04, true, false},
    };
    for (int i = 0; i < 15; ++i)
        expected.push_back({"READ_BACK_ADDRESS_" + std::to_string(i), "Integer", "0", 0x10 + i, true, false});
    expected.insert(expected.end(), {
                                        {"R1.Resistance", "Resistance", "100", 0x100, true, true},
                                        {"V1.Amplitude", "Voltage", "10", 0x102, true, true},
                                        {"V1.Period", "SinePeriod", "20e-3", 0x103, true, true},
                                        {"V1.Phase", "PhaseShift", "0.0", 0x105, true, true},
                                        {"V1.out", "Voltage", "0", 0x106, false, true},
                                        {"C1.Capacitance", "Capacitance", "0.001", 0x107, true, true},
                                    });
    EXPECT_EQ(readInterface(paths_.buildDirectory() / "interface.yml"), expected);

    // By default the design is a circuit for the solver: the same signals, then its probes.
    fs::remove_all(paths_.scratch());
    EXPECT_EQ(service_.stop(), 0);
    CloudClient circuit(start(), "token-1");
    result = pollUntilFinal(circuit, circuit.requestImplementation(packNetlist(paths_, {{"netlist.yml", kNetlist}}), ""));
    ASSERT_EQ(result.status, "DONE") << result.payload;
    ASSERT_TRUE(installResultArchive(result.payload, paths_.resultArchive(), paths_.buildDirectory()));
    EXPECT_THAT(readFile(paths_.buildDirectory() / "Torvex.bin"), ::testing::StartsWith("TVXSIM2\nstep 1e-06\n"));
    expected.push_back({"C1.v", "Voltage", "0", 0x108, false, true});
    EXPECT_EQ(readInterface(paths_.buildDirectory() / "interface.yml"), expected);
}

TEST_P(BuildServiceTest, UnknownTokensAndOtherOwnersAreRefused) {
    const std::string& url = start({.tokens = {"token-1", "token-2"}});
    CloudClient owner(url, "token-1");
    CloudClient other(url, "token-2");
    CloudClient stranger(url, "token-3");
    std::string archive = packNetlist(paths_, {{"netlist.yml", kNetlist}});

    EXPECT_FALSE(stranger.checkID());
    std::string refused = stranger.requestImplementation(archive, "");
    EXPECT_EQ(owner.updateRequestStatus(refused), (RequestStatus{"ERROR", "unknown request"}));

    std::string accepted = owner.requestImplementation(archive, "");
    EXPECT_EQ(stranger.updateRequestStatus(accepted), (RequestStatus{"ERROR", "invalid token"}));
    EXPECT_EQ(other.updateRequestStatus(accepted), (RequestStatus{"ERROR", "unknown request"}));
    other.cancelImplementation(accepted);
    EXPECT_EQ(pollUntilFinal(owner, accepted).status, "DONE");
}

TEST_P(BuildServiceTest, OddTokensAreRecognised) {
    const std::vector<std::string> tokens{"a+b", "p%41q", "x&req_id=1", "with space", "\xc3\xa9t\xc3\xa9;#?/"};
    const std::string& url = start({.tokens = tokens});
    for (const std::string& token : tokens) {
        CloudClient client(url, token);
        EXPECT_TRUE(client.checkID()) << token;
        EXPECT_EQ(client.updateRequestStatus("unknown").payload, "unknown request") << token;
    }
    // What these would turn into if sent without encoding is not accepted.
    for (const char* nearMiss : {"a b", "pAq", "x"}) EXPECT_FALSE(CloudClient(url, nearMiss).checkID()) << nearMiss;
}

TEST_P(BuildServiceTest, CancelledBuildReportsCancelled) {
    const std::string& url = start({.stepDelay = "600"});
    CloudClient client(url, "token-1");
    std::string requestId = client.requestImplementation(packNetlist(paths_, {{"netlist.yml", kNetlist}}), "");

    EXPECT_EQ(client.updateRequestStatus(requestId), (RequestStatus{"NEW", ""}));
    client.cancelImplementation(requestId);
    EXPECT_EQ(client.updateRequestStatus(requestId), (RequestStatus{"CANCELLED", ""}));
}

TEST_P(BuildServiceTest, UnbuildableRequestsEndInError) {
    const std::string& url = start();
    CloudClient client(url, "token-1");
    std::string badAmplitude = kNetlist;
    badAmplitude.replace(badAmplitude.find("Amplitude: 10"), 13, "Amplitude: abc");
    std::string twice = "components:\n  R1:\n    type: Resistor\n  R1:\n    type: Resistor\nnets: {}\n";

    struct Case {
        std::map<std::string, std::string> files;
        const char* reason;
    };
    const std::vector<Case> cases{
        {{{"netlist.yml", "components: [unclosed"}}, "netlist is not valid YAML"},
        {{{"netlist.yml", "components: {}\nnets: {}\n"}}, "netlist has no components"},
        {{{"other.yml", "components: {}\n"}}, "the upload holds no netlist.yml"},
        {{{"netlist.yml", badAmplitude}}, "V1: Amplitude is not a number"},
        {{{"netlist.yml", twice}}, "two components are named R1"},
    };
    for (const Case& c : cases) {
        fs::remove_all(paths_.scratch());
        std::string requestId = client.requestImplementation(packNetlist(paths_, c.files), "");
        RequestStatus status = pollUntilFinal(client, requestId);
        EXPECT_EQ(status.status, "ERROR");
        EXPECT_THAT(status.payload, HasSubstr(c.reason));
    }

    writeFile(project_ / "plain.txt", "not an archive");
    RequestStatus status = pollUntilFinal(client, client.requestImplementation((project_ / "plain.txt").string(), ""));
    EXPECT_EQ(status, (RequestStatus{"ERROR", "the upload is not a ZIP archive"}));
}

INSTANTIATE_TEST_SUITE_P(Schemes, BuildServiceTest, ::testing::Values("http", "https"));

TEST(BuildServiceTls, CertificatesAreVerified) {
    TempDir dir;
    TestCertificates good = makeTestCertificates(dir / "good");
    TestCertificates stranger = makeTestCertificates(dir / "stranger");
    TestCertificates wrongName = makeTestCertificates(dir / "wrong-name", "DNS:build.example.org");
    struct Case {
        const char* what;
        const TestCertificates* served;
        std::string trusted;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"trusted authority, right names", &good, good.caFile, true},
        {"authority not trusted", &good, stranger.caFile, false},
        {"certificate for another host", &wrongName, wrongName.caFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        BuildServiceProcess service(work.path(), {.tls = c.served});
        TrustedAuthority trust(c.trusted);
        ::testing::internal::CaptureStderr();
        bool accepted = CloudClient(service.url(), "token-1").checkID();
        std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(accepted, c.accepted);
        if (!c.accepted) {
            EXPECT_THAT(errors, HasSubstr("Request failed: "));
        }
        EXPECT_EQ(service.stop(), 0);
    }
}

TEST(BuildServiceLimits, OversizedUploadIsRefused) {
    TempDir dir;
    BuildServiceProcess service(dir.path(), {});
    writeFile(dir / "huge.zip", std::string((64u << 20) + 1, 'x'));
    CloudClient client(service.url(), "token-1");

    ::testing::internal::CaptureStderr();
    std::string requestId = client.requestImplementation((dir / "huge.zip").string(), "");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(client.updateRequestStatus(requestId), (RequestStatus{"ERROR", "unknown request"}));
    EXPECT_EQ(service.stop(), 0);
}

TEST(BuildServiceCommandLine, MistakesEndWithAnError) {
    TempDir dir;
    writeFile(dir / "tokens", "token-1\n");
    writeFile(dir / "junk.pem", "not a certificate");
    const std::string tokens = (dir / "tokens").string();
    const std::string junk = (dir / "junk.pem").string();
    struct Case {
        std::vector<std::string> args;
        int exitStatus;
    };
    const std::vector<Case> cases{
        {{"--help"}, 0},
        {{}, 2},
        {{"--listen", "127.0.0.1", "--tokens", tokens}, 2},
        {{"--listen", "127.0.0.1:70000", "--tokens", tokens}, 2},
        {{"--listen", "127.0.0.1:0", "--tokens", tokens, "--step-delay", "-1"}, 2},
        {{"--listen", "127.0.0.1:0", "--tokens", tokens, "--cert", junk}, 2},
        {{"--listen", "127.0.0.1:0", "--tokens", tokens, "--colour", "blue"}, 2},
        {{"--listen", "127.0.0.1:0", "--tokens", tokens, "--image-format", "3"}, 2},
        {{"--listen", "127.0.0.1:0", "--tokens", (dir / "missing").string()}, 1},
        {{"--listen", "127.0.0.1:0", "--tokens", tokens, "--cert", junk, "--key", junk}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{TORVEX_BUILDD};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(runQuietly(argv), c.exitStatus) << ::testing::PrintToString(c.args);
    }
}

}  // namespace
