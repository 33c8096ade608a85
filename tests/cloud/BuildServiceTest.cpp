/*
 * Runs the torvex-buildd service as a child process and drives it as clients do: through
 * CloudClient for uploads, status polls and cancels, through raw sockets for malformed or slow
 * traffic, through httplib for uploads with chosen ids, and through openssl for TLS handshakes.
 * The parameterised suite runs each build test once over http and once over https, starting the
 * service through the fixture's ServiceOverScheme and stopping it in TearDown. Most tests expect a
 * zero exit status from SIGTERM, so a crash while handling a case shows up even when every answer
 * looked right. The service's stderr journal is captured where a test checks its wording.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <yaml-cpp/yaml.h>

#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <optional>
#include <thread>

#include "BuildServiceProcess.h"
#include "ChildProcess.h"
#include "RawConnection.h"
#include "Files.h"
#include "ServiceOverScheme.h"
#include "support/TempDirectory.h"
#include "TestCertificates.h"
#include "ZipFixtures.h"
#include "support/WaitFor.h"
#include "cloud/BuildPaths.h"
#include "cloud/CloudClient.h"
#include "cloud/RequestArchive.h"
#include "cloud/ResultArchive.h"

using namespace torvex;
using namespace torvex::test;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

// One resistor and one AC source with attributes, a switch with none, and a capacitor with no
// Capacitance set, so the build must fill in a default for C1 and emit nothing for S1.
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

// DONE, ERROR and CANCELLED end a build; every other status, such as NEW or a progress number,
// means polling must go on.
bool isFinal(const std::string& status) { return status == "DONE" || status == "ERROR" || status == "CANCELLED"; }

// Polls until the build ends; `seen` collects every status on the way.
RequestStatus pollUntilFinal(CloudClient& client, const std::string& requestId, std::vector<std::string>* seen = nullptr) {
    // Sixty seconds at one poll every 10 ms allows about 6000 polls before the test gives up with
    // a default-constructed status.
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
    // Files written by earlier calls stay in the netlist directory, which is why tests that pack
    // several netlists first remove the scratch directory.
    for (const auto& [name, content] : files) writeFile(paths.netlistDirectory() / name, content);
    fs::path archive = paths.newRequestArchive();
    packRequestArchive(paths.netlistDirectory(), archive);
    return archive.string();
}

// One translator from interface.yml; defaulted equality lets whole vectors be compared with
// EXPECT_EQ.
struct InterfaceEntry {
    std::string name, type, defaultValue;
    int address;
    bool w, isPublic;
    bool operator==(const InterfaceEntry&) const = default;
};

// gtest calls this to print entries when a comparison fails, instead of dumping raw bytes.
void PrintTo(const InterfaceEntry& e, std::ostream* os) {
    *os << e.name << " " << e.type << " @" << e.address << " =" << e.defaultValue << (e.w ? " w" : "")
        << (e.isPublic ? " public" : "");
}

// Every entry under "translators" must carry all six keys; yaml-cpp throws if one is missing or of
// the wrong type, which fails the test.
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
    // Only stops a service that was started, so a test that failed before start() does not report
    // a spurious exit status.
    void TearDown() override {
        if (service_.started()) {
            EXPECT_EQ(service_.stop(), 0) << "torvex-buildd did not end cleanly on SIGTERM";
        }
    }

    // Starts the service over this test's scheme.
    const std::string& start(BuildServiceProcess::Settings settings = {}) { return service_.start(work_.path(), settings); }

    // work_ is given to the service; project_ holds the client's netlist, archives and the
    // unpacked build.
    TempDirectory work_;
    TempDirectory project_;
    BuildPaths paths_{project_.path()};
    ServiceOverScheme service_{GetParam()};
};

// The older image format, kept for boards that only run programs.
TEST_P(BuildServiceTest, BuildsAProjectForTheVirtualBoard) {
    // A 0.05 s step delay slows the build enough for polls to see some of its progress statuses;
    // image format "1" selects the older binary checked below.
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
    // Each search starts at the rank of the last status, so repeats are allowed and skipped steps
    // are too, but a step back is not: NEW, NEW, 25, 75, DONE ranks 0, 0, 1, 3, 4, while a 50
    // after the 75 would not be found.
    std::size_t rank = 0;
    for (const std::string& status : seen) {
        auto at = std::find(order.begin() + static_cast<long>(rank), order.end(), status);
        ASSERT_NE(at, order.end()) << "status " << status << " out of order";
        rank = static_cast<std::size_t>(at - order.begin());
    }

    ::testing::internal::CaptureStderr();
    // Installing must succeed without writing anything to stderr.
    bool installed = installResultArchive(result.payload, paths_.resultArchive(), paths_.buildDirectory());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(installed);

    // 0x0106 is the address given to V1.out below, and 0.02 matches V1's Period of 20e-3.
    EXPECT_EQ(readFile(paths_.buildDirectory() / "Torvex.bin"), "TVXSIM1\nsine 0x0106 655350 0.02\n");
    // The first four control registers sit at 0x01 to 0x04, the fifteen read-back addresses at
    // 0x10 to 0x1e, and component attributes from 0x100 upward. Only the attribute entries are
    // public.
    std::vector<InterfaceEntry> expected{
        {"GLB_CTRL", "Integer", "0", 0x01, true, false},      {"TIMING_CTRL", "Integer", "0", 0x02, true, false},
        {"READ_BACK_CFG", "Integer", "0", 0x03, true, false}, {"TIME_LO", "Integer", "0", 0x04, true, false},
    };
    for (int i = 0; i < 15; ++i)
        expected.push_back({"READ_BACK_ADDRESS_" + std::to_string(i), "Integer", "0", 0x10 + i, true, false});
    // C1.Capacitance appears with the default 0.001 although the netlist sets none, and S1 has no
    // entry because it has no attributes.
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
    // The service is restarted with default settings, so the default image format applies and the
    // second build's output can be told apart from the first.
    EXPECT_EQ(service_.stop(), 0);
    CloudClient circuit(start(), "token-1");
    // An empty second argument asks for the same build with no option, unlike "fast" above.
    result = pollUntilFinal(circuit, circuit.requestImplementation(packNetlist(paths_, {{"netlist.yml", kNetlist}}), ""));
    ASSERT_EQ(result.status, "DONE") << result.payload;
    ASSERT_TRUE(installResultArchive(result.payload, paths_.resultArchive(), paths_.buildDirectory()));
    EXPECT_THAT(readFile(paths_.buildDirectory() / "Torvex.bin"), ::testing::StartsWith("TVXSIM2\nstep 1e-06\n"));
    // The circuit format keeps every signal of the older one and adds C1's voltage probe after
    // them, at 0x108.
    expected.push_back({"C1.v", "Voltage", "0", 0x108, false, true});
    EXPECT_EQ(readInterface(paths_.buildDirectory() / "interface.yml"), expected);
}

TEST_P(BuildServiceTest, UnknownTokensAndOtherOwnersAreRefused) {
    // Two tokens are known, so ownership can be checked between two valid clients as well as
    // against an unknown one.
    const std::string& url = start({.tokens = {"token-1", "token-2"}});
    CloudClient owner(url, "token-1");
    CloudClient other(url, "token-2");
    CloudClient stranger(url, "token-3");
    std::string archive = packNetlist(paths_, {{"netlist.yml", kNetlist}});

    EXPECT_FALSE(stranger.checkID());
    std::string refused = stranger.requestImplementation(archive, "");
    // The stranger's upload was refused, so its id was never stored, and even a valid token is
    // told it is unknown.
    EXPECT_EQ(owner.updateRequestStatus(refused), (RequestStatus{"ERROR", "unknown request"}));

    std::string accepted = owner.requestImplementation(archive, "");
    // An unknown token is refused before the id is looked up, while a known token that does not
    // own the id only learns that the id is unknown to it, not that it exists.
    EXPECT_EQ(stranger.updateRequestStatus(accepted), (RequestStatus{"ERROR", "invalid token"}));
    EXPECT_EQ(other.updateRequestStatus(accepted), (RequestStatus{"ERROR", "unknown request"}));
    // A cancel from a token that does not own the request must have no effect, which the owner's
    // later DONE confirms.
    other.cancelImplementation(accepted);
    EXPECT_EQ(pollUntilFinal(owner, accepted).status, "DONE");
}

TEST_P(BuildServiceTest, OddTokensAreRecognised) {
    // Each token holds characters with a meaning in a URL or query string, such as plus, percent,
    // ampersand, space, semicolon, hash, question mark and slash, along with non-ASCII bytes, so
    // the client must encode them and the service decode them exactly.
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
    // A 600 s step delay keeps the build at NEW for the whole test, so the cancel below always
    // reaches it before any progress.
    const std::string& url = start({.stepDelay = "600"});
    CloudClient client(url, "token-1");
    std::string requestId = client.requestImplementation(packNetlist(paths_, {{"netlist.yml", kNetlist}}), "");

    EXPECT_EQ(client.updateRequestStatus(requestId), (RequestStatus{"NEW", ""}));
    client.cancelImplementation(requestId);
    // The status reads CANCELLED at the very next poll, with no wait in between.
    EXPECT_EQ(client.updateRequestStatus(requestId), (RequestStatus{"CANCELLED", ""}));
}

TEST_P(BuildServiceTest, UnbuildableRequestsEndInError) {
    const std::string& url = start();
    CloudClient client(url, "token-1");
    std::string badAmplitude = kNetlist;
    // The 13 replaced characters are exactly "Amplitude: 10", so V1's amplitude becomes a string
    // that is not a number.
    badAmplitude.replace(badAmplitude.find("Amplitude: 10"), 13, "Amplitude: abc");
    std::string twice = "components:\n  R1:\n    type: Resistor\n  R1:\n    type: Resistor\nnets: {}\n";

    struct Case {
        std::map<std::string, std::string> files;
        const char* reason;
    };
    // Each case is a project that packs without trouble but must fail at build time with the given
    // reason in the payload; the last three check the service's limits on aliases, text length and
    // entry count.
    const std::vector<Case> cases{
        {{{"netlist.yml", "components: [unclosed"}}, "netlist is not valid YAML"},
        {{{"netlist.yml", "components: {}\nnets: {}\n"}}, "netlist has no components"},
        {{{"other.yml", "components: {}\n"}}, "the upload holds no netlist.yml"},
        {{{"netlist.yml", badAmplitude}}, "V1: Amplitude is not a number"},
        {{{"netlist.yml", twice}}, "two components are named R1"},
        {{{"netlist.yml", "components:\n  R1: &c {type: Resistor}\n  R2: *c\nnets: {}\n"}},
         "netlist.yml uses YAML aliases, which are not accepted"},
        {{{"netlist.yml", "components:\n  R1: {type: Resistor, Note: " + std::string(70000, 'x') + "}\nnets: {}\n"}},
         "netlist.yml holds a text longer than 65536 bytes"},
        {{{"netlist.yml", "components: [" + std::string(2 * 100001, ',').replace(0, 1, "1") + "]\n"}},
         "netlist.yml holds more than 100000 entries"},
    };
    for (const Case& c : cases) {
        // Clears what earlier cases wrote, so the case that packs only other.yml does not find a
        // netlist.yml left behind by another case.
        fs::remove_all(paths_.scratch());
        std::string requestId = client.requestImplementation(packNetlist(paths_, c.files), "");
        RequestStatus status = pollUntilFinal(client, requestId);
        EXPECT_EQ(status.status, "ERROR");
        EXPECT_THAT(status.payload, HasSubstr(c.reason));
    }

    // A plain file is uploaded as it is, without packing, so the service must detect that it is
    // not a ZIP archive and say so exactly.
    writeFile(project_ / "plain.txt", "not an archive");
    RequestStatus status = pollUntilFinal(client, client.requestImplementation((project_ / "plain.txt").string(), ""));
    EXPECT_EQ(status, (RequestStatus{"ERROR", "the upload is not a ZIP archive"}));
}

// Every TEST_P above runs twice, and GetParam() gives the scheme, "http" or "https", to the
// fixture's service.
INSTANTIATE_TEST_SUITE_P(Schemes, BuildServiceTest, ::testing::Values("http", "https"));

TEST(BuildServiceTls, CertificatesAreVerified) {
    TempDirectory dir;
    TestCertificates good = makeTestCertificates(dir / "good");
    TestCertificates stranger = makeTestCertificates(dir / "stranger");
    TestCertificates wrongName = makeTestCertificates(dir / "wrong-name", "DNS:build.example.org");
    struct Case {
        const char* what;
        const TestCertificates* served;
        std::string trusted;
        bool accepted;
    };
    // Only the first case both trusts the signing authority and is served a certificate whose name
    // matches, so only it may pass checkID().
    const std::vector<Case> cases{
        {"trusted authority, right names", &good, good.caFile, true},
        {"authority not trusted", &good, stranger.caFile, false},
        {"certificate for another host", &wrongName, wrongName.caFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDirectory work;
        BuildServiceProcess service(work.path(), {.tls = c.served});
        // Built from the case's CA file before the client connects, so the check below is made
        // against that authority.
        TrustedAuthority trust(c.trusted);
        ::testing::internal::CaptureStderr();
        bool accepted = CloudClient(service.url(), "token-1").checkID();
        // Failed checks print to stderr; capturing it keeps the test output quiet and lets the
        // message be checked.
        std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(accepted, c.accepted);
        if (!c.accepted) {
            EXPECT_THAT(errors, HasSubstr("Request failed: "));
        }
        EXPECT_EQ(service.stop(), 0);
    }
}

TEST(BuildServiceLimits, OversizedUploadIsRefused) {
    TempDirectory dir;
    BuildServiceProcess service(dir.path(), {});
    // 64 MiB plus one byte, 67108865 in all, one byte past a 64 MiB limit, and not a valid
    // archive.
    writeFile(dir / "huge.zip", std::string((64u << 20) + 1, 'x'));
    CloudClient client(service.url(), "token-1");

    ::testing::internal::CaptureStderr();
    std::string requestId = client.requestImplementation((dir / "huge.zip").string(), "");
    ::testing::internal::GetCapturedStderr();
    // The refused upload left no request behind, so its id is unknown even to the token that sent
    // it.
    EXPECT_EQ(client.updateRequestStatus(requestId), (RequestStatus{"ERROR", "unknown request"}));
    EXPECT_EQ(service.stop(), 0);
}

// ---- Hostile clients -----------------------------------------------------------

int portOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// Each request is answered from its head alone, at once, and the service
// holds on to nothing it declares: bodies that are encoded, chunked or
// carry a wrong token are never read, ranges are not served.
TEST(BuildServiceHostileClients, RequestsAreRefusedFromTheirHead) {
    TempDirectory dir;
    BuildServiceProcess service(dir.path(), {});
    const int port = portOf(service.url());
    // Peak resident memory so far; the cases below declare bodies of up to 100 MiB, and the peak
    // must grow by less than 16 MiB, which holds only if those bodies are never buffered.
    const std::uint64_t memoryBefore = service.peakResidentBytes();
    std::string ranges = "bytes=0-0";
    // "bytes=0-0" followed by 1499 more single-byte ranges makes 1500 ranges in one header.
    for (int i = 1; i < 1500; ++i) ranges += "," + std::to_string(i) + "-" + std::to_string(i);
    const std::string upload = "POST /put_request.php?id=token-1&req_id=r1&req_type=IMPLEMENT HTTP/1.1\r\nHost: x\r\n";
    const std::string strangerUpload = "POST /put_request.php?id=wrong&req_id=r1&req_type=IMPLEMENT HTTP/1.1\r\nHost: x\r\n";
    // 64 KiB of filler sent after each head, far short of the lengths declared, so the service can
    // answer only if it decides from the head alone.
    const std::string someBody(64 << 10, '\x1f');
    struct Case {
        const char* what;
        std::string bytes;
        const char* status;
    };
    // Each case expects its own refusal: 415 for an encoded body, 411 for chunked transfer, 403
    // for a wrong token, 413 for a body over the size limit, 400 for a range request without a
    // token and 416 for a range request with one; 0x6400000 in the chunked case is 104857600
    // bytes, 100 MiB.
    const Case cases[] = {
        {"gzip body with a wrong token",
         strangerUpload + "Content-Encoding: gzip\r\nContent-Length: 1048576\r\n\r\n" + someBody, "415"},
        {"gzip body with the token", upload + "Content-Encoding: gzip\r\nContent-Length: 1048576\r\n\r\n" + someBody,
         "415"},
        {"chunked body of 100 MiB", upload + "Transfer-Encoding: chunked\r\n\r\n6400000\r\n" + someBody, "411"},
        {"wrong token before 60 MiB of body", strangerUpload + "Content-Length: 62914560\r\n\r\n" + someBody, "403"},
        {"token before 100 MiB of body", upload + "Content-Length: 104857600\r\n\r\n" + someBody, "413"},
        {"poll with a wrong token", "POST /get_result.php?id=wrong&req_id=r1 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
         "403"},
        {"1,500 ranges without a token", "GET /check_id.php HTTP/1.1\r\nHost: x\r\nRange: " + ranges + "\r\n\r\n", "400"},
        {"one range with the token", "GET /check_id.php?id=token-1 HTTP/1.1\r\nHost: x\r\nRange: bytes=0-0\r\n\r\n",
         "416"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection(port);
        ASSERT_TRUE(connection.send(c.bytes));
        // Waits up to 20 s; a service that read the declared body first would run out this time,
        // since most of that body is never sent.
        const std::string answer = connection.receive(std::chrono::seconds(20));
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status);
        // A short answer shows that no range was served and nothing was echoed back.
        EXPECT_LT(answer.size(), 1024u);
    }
    EXPECT_LT(service.peakResidentBytes(), memoryBefore + (16u << 20)) << "bytes before: " << memoryBefore;
    EXPECT_EQ(service.stop(), 0);
}

const std::string kCheckRequest = "GET /check_id.php?id=token-1 HTTP/1.1\r\nHost: x\r\n\r\n";

// A request refused from its head ends its connection: the body it declared
// is never read, so whatever it holds cannot pass for another request.
TEST(BuildServiceHostileClients, ARefusedRequestsBodyIsNeverTakenForARequest) {
    TempDirectory dir;
    BuildServiceProcess service(dir.path(), {});
    const std::string smuggled = kCheckRequest;
    // The declared body is exactly one complete check request, so a service that took the body as
    // the connection's next request would answer it with 200.
    const std::string length = "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n";
    struct Case {
        const char* what;
        std::string head;
        const char* status;
    };
    const std::vector<Case> cases{
        {"wrong token", "POST /get_result.php?id=wrong&req_id=r1 HTTP/1.1\r\nHost: x\r\n" + length, "403"},
        {"encoded body", "POST /get_result.php?id=token-1&req_id=r1 HTTP/1.1\r\nContent-Encoding: gzip\r\n" + length,
         "415"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection(portOf(service.url()));
        ASSERT_TRUE(connection.send(c.head + smuggled));
        EXPECT_THAT(connection.receive(std::chrono::seconds(20)), StartsWith(std::string("HTTP/1.1 ") + c.status));
        // After the refusal the connection must close without a second answer, so this receive
        // returns empty.
        EXPECT_EQ(connection.receive(std::chrono::seconds(20)), "") << "the body was taken for a request";
    }
    EXPECT_EQ(service.stop(), 0);
}

// Clients that send their request a byte at a time, from several addresses,
// hold one worker each; a client that sends its request whole is still
// answered at once.
TEST(BuildServiceHostileClients, SlowClientsDoNotStarveTheOthers) {
    TempDirectory dir;
    BuildServiceProcess service(dir.path(), {});
    const int port = portOf(service.url());
    constexpr int kSlowClients = 16;
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < kSlowClients; ++i)
        slow.push_back(std::make_unique<RawConnection>(port, "127.0.0." + std::to_string(2 + i % 4)));
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread trickle([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // Stops two bytes short of the end of the request, so no head ever ends; one byte goes to
        // every connection each 500 ms until the main thread sets done.
        for (std::size_t at = 0; at < kCheckRequest.size() - 2 && !done; ++at) {
            for (auto& connection : slow) connection->send(kCheckRequest.substr(at, 1));
            // Waiting on the condition variable rather than sleeping lets the thread stop at once
            // when done is set.
            wake.wait_for(lock, std::chrono::milliseconds(500), [&] { return done; });
        }
    });

    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(CloudClient(service.url(), "token-1").checkID());
    const auto answeredIn = std::chrono::steady_clock::now() - before;
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    wake.notify_all();
    trickle.join();
    // Closing the slow connections before stop() lets the service release those workers before it
    // is asked to exit.
    slow.clear();
    EXPECT_LT(answeredIn, std::chrono::seconds(5));
    EXPECT_EQ(service.stop(), 0);
}

// However steadily a peer trickles its bytes, a TLS handshake or a request
// ends at its deadline: the service closes the connection.
TEST(BuildServiceHostileClients, TrickledHandshakesAndRequestsAreCutAtTheirDeadline) {
    TempDirectory dir;
    TestCertificates certificates = makeTestCertificates(dir / "tls");
    struct Case {
        const char* what;
        bool https;
        std::string sentAtOnce;
        std::string trickled;  // a byte every 300 ms, over and over
        const char* journalled;
    };
    const std::vector<Case> cases{
        {"request head", false, "GET /check_id.php?id=token-1 HTTP/1.1\r\n", "X: y\r\n", "a request"},
        {"request body", false,
         "POST /get_result.php?id=token-1&req_id=r1 HTTP/1.1\r\nHost: x\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n\r\n",
         "a", "a request"},
        // A handshake record of 16 KiB announced, its bytes never all sent.
        {"TLS client hello", true, std::string("\x16\x03\x01\x40\x00", 5), "\x01", "its TLS handshake"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDirectory work;
        ::testing::internal::CaptureStderr();
        // The capture starts before the service starts, so the child inherits the redirected
        // stderr and its journal is captured. Two-second deadlines keep each case short.
        BuildServiceProcess service(work.path(), {.tls = c.https ? &certificates : nullptr,
                                                  .options = {"--request-deadline", "2", "--handshake-deadline", "2"}});
        RawConnection connection(portOf(service.url()));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(connection.send(c.sentAtOnce));
        bool cut = false;
        // One byte every 300 ms keeps the peer from ever being idle, so only the whole-request or
        // handshake deadline can end it; the loop stops once a send fails or the service closes
        // the connection.
        for (std::size_t at = 0; !cut && std::chrono::steady_clock::now() - start < std::chrono::seconds(60); ++at) {
            cut = !connection.send(c.trickled.substr(at % c.trickled.size(), 1)) ||
                  connection.closedWithin(std::chrono::milliseconds(300));
        }
        const auto lasted = std::chrono::steady_clock::now() - start;
        // Stopping the service before reading the capture makes sure its journal lines have all
        // been written.
        EXPECT_EQ(service.stop(), 0);
        const std::string journal = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(cut) << "still connected after a minute";
        // A cut sooner than two seconds would mean something other than the deadline ended the
        // connection.
        EXPECT_GE(lasted, std::chrono::seconds(2));
        EXPECT_THAT(journal, HasSubstr(std::string("connection from 127.0.0.1 cut: ") + c.journalled + " took too long"));
    }
}

// Connections beyond the limit of one peer address are closed at once; other
// addresses are served meanwhile, and the address is served again once its
// connections end.
TEST(BuildServiceHostileClients, ConnectionsPerAddressAreLimited) {
    TempDirectory dir;
    // At most two connections are allowed from one address at a time.
    BuildServiceProcess service(dir.path(), {.options = {"--connections-per-address", "2"}});
    const int port = portOf(service.url());
    auto answerFrom = [port](const std::string& address) {
        RawConnection connection(port, address);
        connection.send(kCheckRequest);
        return connection.receive(std::chrono::seconds(20));
    };
    {
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < 2; ++i) {
            held.push_back(std::make_unique<RawConnection>(port, "127.0.0.2"));
            // An unfinished request line keeps both connections open and counted against
            // 127.0.0.2.
            ASSERT_TRUE(held.back()->send("GET /check_id.php?id=token-1 HTTP/1."));
        }
        // An empty answer means the service closed the third connection without answering.
        EXPECT_EQ(answerFrom("127.0.0.2"), "") << "a third connection from the same address";
        EXPECT_THAT(answerFrom("127.0.0.3"), StartsWith("HTTP/1.1 200"));
        EXPECT_TRUE(CloudClient(service.url(), "token-1").checkID());
    }
    EXPECT_TRUE(waitFor([&] { return answerFrom("127.0.0.2").rfind("HTTP/1.1 200", 0) == 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(service.stop(), 0);
}

// Uploads with a chosen id, as any client could send them.
int uploadAs(const std::string& url, const std::string& token, const std::string& requestId, const std::string& body,
             const std::string& type = "IMPLEMENT") {
    // Token, id and type are put into the query without encoding, so a test can send any id or
    // type a raw client could send. Returns the HTTP status, or -1 when no answer came.
    httplib::Client client(url);
    httplib::MultipartFormDataItems items{{"in_file", body, "file_name", "application/octet-stream"}};
    httplib::Result result = client.Post("/put_request.php?id=" + token + "&req_id=" + requestId + "&req_type=" + type, items);
    return result ? result->status : -1;
}

TEST(BuildServiceHostileClients, IdsBelongToTheirTokenAndRequestsExpireWithinAQuota) {
    TempDirectory dir;
    TempDirectory project;
    BuildPaths paths{project.path()};
    const std::string archive = readFile(packNetlist(paths, {{"netlist.yml", kNetlist}}));
    ::testing::internal::CaptureStderr();  // the service's journal with it
    // Each token may hold two requests, and a request expires two seconds after it arrives.
    BuildServiceProcess service(dir.path(), {.tokens = {"token-1", "token-2"},
                                             .options = {"--max-requests", "2", "--request-ttl", "2"}});
    const std::string& url = service.url();

    EXPECT_EQ(uploadAs(url, "token-1", "same", archive), 200);
    EXPECT_EQ(uploadAs(url, "token-2", "same", archive), 200) << "another token's id is no concern of this one";
    // The same token may not reuse an id while its request is still held, so it gets 409.
    EXPECT_EQ(uploadAs(url, "token-1", "same", archive), 409);
    // The type carries percent-encoded control bytes; the journal check below expects them written
    // escaped.
    EXPECT_EQ(uploadAs(url, "token-1", "second", archive, "IMPLEMENT_%1B%5B2J%0Dforged"), 200);
    // token-1 already holds "same" and "second", so a third request exceeds its quota.
    EXPECT_EQ(uploadAs(url, "token-1", "third", archive), 429) << "over the quota of 2";
    // The same upload succeeds once the earlier requests have expired, and "same" is then unknown.
    EXPECT_TRUE(waitFor([&] { return uploadAs(url, "token-1", "third", archive) == 200; }, std::chrono::seconds(30)))
        << "expired requests make room";
    EXPECT_EQ(CloudClient(url, "token-1").updateRequestStatus("same"), (RequestStatus{"ERROR", "unknown request"}));
    EXPECT_EQ(service.stop(), 0);
    const std::string journal = ::testing::internal::GetCapturedStderr();

    // token-1's files are kept under work/token-0: the expired request's directory is gone, while
    // the new request's archive is stored.
    EXPECT_FALSE(fs::exists(dir / "work" / "token-0" / "same")) << "an expired request leaves no files";
    EXPECT_TRUE(fs::exists(dir / "work" / "token-0" / "third" / "request.zip"));
    EXPECT_THAT(journal, HasSubstr("IMPLEMENT_\\x1b[2J\\x0dforged received"));
    // No raw escape byte reaches the journal.
    EXPECT_EQ(journal.find('\x1b'), std::string::npos);
}

TEST(BuildServiceHostileClients, RequestIdsNeverNameAPath) {
    TempDirectory dir;
    BuildServiceProcess service(dir.path(), {});
    TempDirectory project;
    BuildPaths paths{project.path()};
    const std::string archive = readFile(packNetlist(paths, {{"netlist.yml", kNetlist}}));
    // Dot paths, slashes, percent-encoded slashes, backslashes and NUL, a leading dot, an empty id
    // and one of 65 characters must all be refused.
    const std::string ids[] = {"..", "../escaped", "a/b", "%2e%2e%2fescaped", "..%2f..%2fescaped", "%2fetc%2fx",
                               "x%00y", ".hidden", "a%5cb", "", std::string(65, 'a')};
    ::testing::internal::CaptureStderr();
    for (const std::string& id : ids) EXPECT_EQ(uploadAs(service.url(), "token-1", id, archive), 400) << id;
    ::testing::internal::GetCapturedStderr();
    // The recursive walk fails on any entry other than the tokens file and the work directory, so
    // work must also be empty: no refused id created a file anywhere.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename() == "tokens" || entry.path().filename() == "work") << entry.path();
    EXPECT_EQ(service.stop(), 0);
}

TEST(BuildServiceHostileClients, AnUploadThatCannotBeStoredLeavesNothingAndFreesItsId) {
    TempDirectory dir;
    // prlimit keeps the service from writing files larger than 256 KiB.
    BuildServiceProcess service(dir.path(), {.launcher = {"prlimit", "--fsize=262144"}});
    TempDirectory project;
    BuildPaths paths{project.path()};
    const std::string archive = readFile(packNetlist(paths, {{"netlist.yml", kNetlist}}));

    ::testing::internal::CaptureStderr();
    // A 1 MiB upload cannot be stored, so the service answers 507 and must remove whatever it had
    // written.
    EXPECT_EQ(uploadAs(service.url(), "token-1", "full", std::string(1u << 20, 'x')), 507);
    EXPECT_FALSE(fs::exists(dir / "work" / "token-0" / "full"));
    // The id the failed upload named is free again, and a valid archive under it builds to DONE.
    EXPECT_EQ(uploadAs(service.url(), "token-1", "full", archive), 200);
    ::testing::internal::GetCapturedStderr();
    CloudClient owner(service.url(), "token-1");
    EXPECT_EQ(pollUntilFinal(owner, "full").status, "DONE");
    EXPECT_EQ(service.stop(), 0);
}

TEST(BuildServiceHostileClients, TlsOffersOnlyForwardSecretAeadSuites) {
    TempDirectory dir;
    TestCertificates certificates = makeTestCertificates(dir / "tls");
    BuildServiceProcess service(dir.path(), {.tls = &certificates});
    const std::string address = "127.0.0.1:" + std::to_string(portOf(service.url()));
    auto handshake = [&](const std::string& ciphers) {
        // openssl s_client's exit status tells whether the handshake worked; the shell's
        // redirection from /dev/null makes s_client close right after it.
        return runQuietly({"sh", "-c", "openssl s_client -connect " + address + " -tls1_2 -cipher '" + ciphers +
                                           "' </dev/null"});
    };
    // ECDHE key exchange with AES-GCM over TLS 1.2 must be accepted.
    EXPECT_EQ(handshake("ECDHE+AESGCM"), 0);
    for (const char* old : {"-tls1_1", "-tls1"}) {
        EXPECT_NE(runQuietly({"sh", "-c", "openssl s_client -connect " + address + " " + old + " </dev/null"}), 0) << old;
    }
    // Neither list holds an ECDHE suite with AES-GCM, so each handshake must fail.
    for (const char* weak : {"AES128-SHA:AES256-SHA:AES128-GCM-SHA256", "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA"})
        EXPECT_NE(handshake(weak), 0) << weak;
    EXPECT_EQ(service.stop(), 0);
}

TEST(BuildServiceCommandLine, MistakesEndWithAnError) {
    TempDirectory dir;
    writeFile(dir / "tokens", "token-1\n");
    writeFile(dir / "junk.pem", "not a certificate");
    const std::string tokens = (dir / "tokens").string();
    const std::string junk = (dir / "junk.pem").string();
    struct Case {
        std::vector<std::string> args;
        int exitStatus;
    };
    // Exit status 2 marks a bad command line, such as a missing option, a port out of range, a
    // negative delay, a certificate without its key, an unknown option or value, a zero deadline
    // or zero limit; 1 marks a failure while starting, such as a tokens file that does not exist
    // or junk given as both certificate and key; --help exits 0.
    const std::vector<Case> cases{
        {{"--help"}, 0},
        {{}, 2},
        {{"--listen", "127.0.0.1", "--tokens", tokens}, 2},
        {{"--listen", "127.0.0.1:70000", "--tokens", tokens}, 2},
        {{"--listen", "127.0.0.1:0", "--tokens", tokens, "--step-delay", "-1"}, 2},
        {{"--listen", "127.0.0.1:0", "--tokens", tokens, "--cert", junk}, 2},
        {{"--listen", "127.0.0.1:0", "--tokens", tokens, "--colour", "blue"}, 2},
        {{"--listen", "127.0.0.1:0", "--tokens", tokens, "--image-format", "3"}, 2},
        {{"--listen", "127.0.0.1:0", "--tokens", tokens, "--request-deadline", "0"}, 2},
        {{"--listen", "127.0.0.1:0", "--tokens", tokens, "--handshake-deadline", "soon"}, 2},
        {{"--listen", "127.0.0.1:0", "--tokens", tokens, "--connections-per-address", "0"}, 2},
        {{"--listen", "127.0.0.1:0", "--tokens", (dir / "missing").string()}, 1},
        {{"--listen", "127.0.0.1:0", "--tokens", tokens, "--cert", junk, "--key", junk}, 1},
    };
    for (const Case& c : cases) {
        // TORVEX_BUILDD is the program run for each case, followed by that case's arguments.
        std::vector<std::string> argv{TORVEX_BUILDD};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(runQuietly(argv), c.exitStatus) << ::testing::PrintToString(c.args);
    }
}

}  // namespace
