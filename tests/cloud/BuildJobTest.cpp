/*
 * Drives the project build client end to end through its C interface and through torvex::Build. A
 * job opened on a project uploads its netlist to a build service, polls the service and unpacks
 * the result archive into the project's build directory. The services used are the reference
 * service, a scripted recording server and a raw socket service that can misbehave in chosen ways.
 * Statuses are read as Seen triples of code, progress and message. tv_build_update takes new poll
 * answers, while tv_build_status only reports the current status.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BuildServiceProcess.h"
#include "Files.h"
#include "ForkedChild.h"
#include "RawHttpService.h"
#include "RecordingServer.h"
#include "ServiceOverScheme.h"
#include "SilentListener.h"
#include "support/TempDirectory.h"
#include "TestCertificates.h"
#include "TrustedAuthority.h"
#include "ZipFixtures.h"
#include "jobs/Build.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"
#include "torvexpy.h"
#include "torvexsim/tvsim.h"

using namespace torvex::test;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// The messages of a failed token check, for the service at `url`.
std::string unreachableAt(const std::string& url, const std::string& reason) {
    return "Cannot reach the build service at " + url + ": " + reason + ".";
}
// The message quotes the HTTP status the token check received.
std::string rejectedAt(const std::string& url, int httpStatus) {
    return "The build service at " + url + " rejected the access token (the service answered with HTTP status " +
           std::to_string(httpStatus) + "). Request one at support@torvex.example.";
}
const std::string kGenerationFailed = "Error generating build files. Verify your circuits.";
const std::string kDesignError = "Design error detected. Verify your circuits.";
const std::string kReceiveFailed = "Error receiving the files.";
const std::string kCancelled = "Build cancelled by the user.";
const std::string kUnknownStatus = "Unknown status.";
// UnusablePollsInARowFailTheBuild checks this count of ten against the number of polls the service
// receives.
const std::string kNoUsableAnswer = "The build service gave no usable answer to 10 polls in a row.";
const std::string kBuildTimedOut = "The build did not finish in the time allowed.";

// These are the service's token check, upload and poll paths. A cancel is also sent to the upload
// path, with req_type CANCEL.
const char* const kCheck = "/check_id.php";
const char* const kUpload = "/put_request.php";
const char* const kPoll = "/get_result.php";

// Long enough for any build step on a loaded machine.
constexpr auto kDeadline = seconds(120);
// For calls that must not wait for a service that does not answer: far more
// than they need, less than the 30 s a request may wait for its answer.
constexpr auto kPromptly = seconds(20);

// The first call, with no buffer, returns the length needed including the terminating NUL; the
// second call fills the string. The resize then drops the NUL, so "abc" needs 4 and leaves 3
// characters.
std::string lastError() {
    int needed = tv_last_error(nullptr, 0);
    std::string text(static_cast<size_t>(needed), '\0');
    tv_last_error(text.data(), needed);
    text.resize(static_cast<size_t>(needed) - 1);
    return text;
}

// Compared as a whole, so one expectation checks the code, progress and message together.
struct Seen {
    int code;
    double progress;
    std::string message;
    bool operator==(const Seen&) const = default;
};

// Lets googletest print a Seen in failure messages.
void PrintTo(const Seen& s, std::ostream* os) { *os << "(" << s.code << ", " << s.progress << ", \"" << s.message << "\")"; }

using StatusFunction = int (*)(void*, int*, double*, char*, int);

// The -100 starting values show when the call left an output untouched. The returned length
// includes the NUL, so the message is copied only when it fitted into the buffer.
Seen readStatus(void* build, StatusFunction function = tv_build_status) {
    Seen seen{-100, -100, {}};
    char message[512];
    int needed = function(build, &seen.code, &seen.progress, message, sizeof message);
    EXPECT_GT(needed, 0) << lastError();
    EXPECT_LE(needed, static_cast<int>(sizeof message));
    if (needed > 0 && needed <= static_cast<int>(sizeof message)) seen.message.assign(message, static_cast<size_t>(needed) - 1);
    return seen;
}

// Same call shape as tv_build_status, so readStatus serves both.
Seen update(void* build) { return readStatus(build, tv_build_update); }

// The final statuses are done, cancelled and failed.
bool isFinal(int code) { return code == TV_BUILD_DONE || code == TV_BUILD_CANCELLED || code == TV_BUILD_FAILED; }

// Calls tv_build_update until the status is final; every status seen on the way.
std::vector<Seen> updateUntilFinal(void* build) {
    std::vector<Seen> seen;
    bool ended = waitFor(
        [&] {
            Seen now = update(build);
            // Only changes are recorded, so a long wait at one status adds a single entry.
            if (seen.empty() || !(seen.back() == now)) seen.push_back(now);
            return isFinal(now.code);
        },
        kDeadline);
    EXPECT_TRUE(ended) << "the build did not end; last status " << ::testing::PrintToString(seen.back());
    return seen;
}

// A build handle closed at the end of the scope.
class BuildJob {
public:
    // tv_build_open takes the suffix before the URL. A null suffix is the default.
    BuildJob(const fs::path& project, const char* token, const std::string& url, const char* suffix = nullptr)
        : handle_(tv_build_open(project.c_str(), token, suffix, url.c_str())) {
        EXPECT_NE(handle_, nullptr) << lastError();
    }
    // Closes the handle on scope exit unless release() has handed it to the test, which can then
    // close it itself and check the result.
    ~BuildJob() {
        if (handle_) {
            EXPECT_EQ(tv_build_close(handle_), TV_OK) << lastError();
        }
    }
    BuildJob(const BuildJob&) = delete;
    BuildJob& operator=(const BuildJob&) = delete;

    // The conversion lets a BuildJob be passed straight to the C functions.
    operator void*() const { return handle_; }
    void* release() { return std::exchange(handle_, nullptr); }

private:
    void* handle_;
};

// The fixture project's main sheet without its unwired block and board
// ports: a source, a filter sheet and a load. The shared fixture describes
// projects for loading, not a circuit that passes the connectivity check.
const char* const kWiredMainCircuit = R"(is_main: true
widgets:
  - type_: VoltageDC
    x: 0
    y: 0
    attributes:
      orient: 1.000000+0.000000j
      Name: V1
      ShowValue: true
      Voltage: 12
  - type_: Ground
    x: -10
    y: 5
    attributes:
      orient: 1.000000+0.000000j
  - type_: Wire
    x: 19
    y: 0
    attributes:
      orient: 1.000000+0.000000j
      length: 18
  - type_: HierarchicalSheet
    x: 60
    y: 0
    attributes:
      orient: 1.000000+0.000000j
      Name: S1
      HierarchicalSheet: filt
  - type_: Resistor
    x: 102
    y: 0
    attributes:
      orient: 1.000000+0.000000j
      Name: Rload
      ShowValue: false
      Resistance: 10
  - type_: Ground
    x: 112
    y: 5
    attributes:
      orient: 1.000000+0.000000j
)";

// Returns the destination so the copy can be used inside an expression.
fs::path copyProject(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
    return to;
}

fs::path fixtureProject() { return fs::path(TORVEX_TEST_DATA) / "fixture-project"; }
fs::path demoProject() { return fs::path(TORVEX_EXAMPLES) / "demo-project"; }

// A copy of the fixture project that builds.
fs::path copySmallProject(const fs::path& to) {
    // The copied fixture's main circuit is replaced by the wired one so the connectivity check
    // passes.
    copyProject(fixtureProject(), to);
    writeFile(to / "circuit" / "main.yml", kWiredMainCircuit);
    return to;
}

fs::path copyDemoProject(const fs::path& to) { return copyProject(demoProject(), to); }

// The names directly inside a directory.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    // Only direct entries are listed: directory_iterator does not descend into subdirectories.
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// A result archive the service sends for a finished build.
std::string resultAnswer() {
    // The image starts with TVXSIM1, which tests check after a successful build, while the
    // reference service's builds start with TVXSIM2.
    return "DONE>>" + zipArchive({{"Torvex.bin", "TVXSIM1\nnew image\n"}, {"interface.yml", kOneSignalInterface}});
}

// A main circuit whose only resistor touches nothing: no netlist can be made.
const char* const kUnconnectedCircuit = R"(is_main: true
widgets:
  - type_: Resistor
    x: 0
    y: 0
    attributes:
      orient: 1.000000+0.000000j
      Name: R1
      Resistance: 10
)";

// ---- Opening -----------------------------------------------------------

TEST(BuildOpen, RefusalsNameTheirReason) {
    TempDirectory dir;
    writeFile(dir / "file.txt", "not a project");
    fs::create_directories(dir / "empty");
    // A circuit file whose YAML cannot be parsed leaves the project with no readable circuit,
    // which is reported the same way as having no circuit at all.
    writeFile(dir / "unreadable" / "circuit" / "main.yml", "widgets: [unclosed");
    const fs::path project = copyProject(fixtureProject(), dir / "project");
    const std::string missing = (dir / "missing").string();

    struct Case {
        const char* what;
        const char* projectDir;
        const char* token;
        const char* url;
        int code;
        std::string message;
    };
    const std::string file = (dir / "file.txt").string();
    const std::string empty = (dir / "empty").string();
    const std::string unreadable = (dir / "unreadable").string();
    // Missing or empty required arguments give TV_E_INVALID_ARGUMENT; every other refusal gives
    // TV_E_FAILED. Where the path is shown it ends the message, so an empty directory name leaves
    // nothing after "project not found: ".
    const std::vector<Case> cases{
        {"no directory", nullptr, "t", nullptr, TV_E_INVALID_ARGUMENT, "project_dir and token are required"},
        {"no token", project.c_str(), nullptr, nullptr, TV_E_INVALID_ARGUMENT, "project_dir and token are required"},
        {"empty token", project.c_str(), "", nullptr, TV_E_INVALID_ARGUMENT, "project_dir and token are required"},
        {"empty directory name", "", "t", nullptr, TV_E_FAILED, "project not found: "},
        {"missing directory", missing.c_str(), "t", nullptr, TV_E_FAILED, "project not found: " + missing},
        {"a file", file.c_str(), "t", nullptr, TV_E_FAILED, "could not load project: " + file},
        {"no circuit files", empty.c_str(), "t", nullptr, TV_E_FAILED, "project declares no circuits: " + empty},
        {"no readable circuit", unreadable.c_str(), "t", nullptr, TV_E_FAILED,
         "project declares no circuits: " + unreadable},
        {"plain http elsewhere", project.c_str(), "t", "http://build.example.com", TV_E_FAILED,
         "invalid build service address (plain http is only allowed to a service on this machine; use https): "
         "http://build.example.com"},
        {"not a service address", project.c_str(), "t", "ftp://127.0.0.1", TV_E_FAILED,
         "invalid build service address (it must start with https:// or http://): ftp://127.0.0.1"},
    };
    for (const Case& c : cases) {
        // A refused open returns null and leaves its code and text for tv_last_error_code and
        // tv_last_error.
        EXPECT_EQ(tv_build_open(c.projectDir, c.token, nullptr, c.url), nullptr) << c.what;
        EXPECT_EQ(tv_last_error_code(), c.code) << c.what;
        EXPECT_EQ(lastError(), c.message) << c.what;
    }
}

TEST(BuildOpen, NewJobIsCreatedAndReportsByNeededLength) {
    TempDirectory dir;
    BuildJob job(copyProject(fixtureProject(), dir / "project"), "t", "http://127.0.0.1:1");

    EXPECT_EQ(readStatus(job), (Seen{TV_BUILD_CREATED, 0, ""}));
    // With no buffer the call still returns the needed length, which is 1 here: just the NUL of
    // the empty message.
    EXPECT_EQ(tv_build_status(job, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(update(job), (Seen{TV_BUILD_CREATED, 0, ""})) << "nothing to update before a start";

    // A job that was never started can be cancelled and goes straight to cancelled.
    EXPECT_EQ(tv_build_cancel(job), TV_OK);
    const int needed = static_cast<int>(kCancelled.size()) + 1;
    std::string buffer(static_cast<size_t>(needed), '#');
    // A buffer one byte short gets no partial text: the call returns the needed length and writes
    // nothing.
    EXPECT_EQ(tv_build_status(job, nullptr, nullptr, buffer.data(), needed - 1), needed);
    EXPECT_EQ(buffer, std::string(static_cast<size_t>(needed), '#')) << "a short buffer is left alone";
    EXPECT_EQ(readStatus(job), (Seen{TV_BUILD_CANCELLED, 0, kCancelled}));
}

// ---- Builds on the reference service ----------------------------------------

// Plugs in a virtual board, boots the project's build on it and checks that
// the board runs the design with the built signal table.
void expectBootsOnVirtualBoard(const fs::path& project, const std::string& signal) {
    constexpr const char* kSerial = "TVBUILD1";
    tvsim_reset();
    ASSERT_EQ(tvsim_attach(kSerial), TVSIM_OK);
    void* board = tv_open(kSerial);
    ASSERT_NE(board, nullptr) << lastError();
    EXPECT_EQ(tv_load_project(board, project.c_str()), TV_OK) << lastError();
    int state = -1;
    // The board is polled until it reports state 2 or the deadline passes; the last state and
    // error are shown on failure.
    EXPECT_TRUE(waitFor([&] { return tv_get_state(board, &state, nullptr, nullptr) == 0 && state == 2; }, kDeadline))
        << "state " << state << ": " << lastError();
    char signals[8192];
    int needed = tv_list_signals(board, signals, sizeof signals);
    ASSERT_GT(needed, 0) << lastError();
    ASSERT_LE(needed, static_cast<int>(sizeof signals));
    // A newline before the name and a comma after it make only a whole signal name at the start of
    // a line match.
    EXPECT_THAT(std::string(signals), HasSubstr("\n" + signal + ","));
    EXPECT_EQ(tv_close(board), TV_OK);
    tvsim_reset();
}

struct ServiceBuild {
    const char* scheme;
    fs::path (*copyProject)(const fs::path& to);
};

class BuildOnService : public ::testing::TestWithParam<ServiceBuild> {
protected:
    // Each test starts the reference service in its own work directory, with the configured step
    // delay.
    void SetUp() override { service_.start(work_.path(), {.stepDelay = "0.05"}); }

    TempDirectory work_;
    // work_ is declared first, so it already exists when SetUp hands its path to the service.
    ServiceOverScheme service_{GetParam().scheme};
};

TEST_P(BuildOnService, ProjectBuildsIntoItsBuildDirectory) {
    TempDirectory dir;
    const fs::path project = GetParam().copyProject(dir / "project");
    // This file must be gone after the build: the result replaces the build directory whole.
    writeFile(project / "build" / "stale.txt", "from an older build");
    BuildJob job(project, "token-1", service_.url());

    ASSERT_EQ(tv_build_start(job), TV_OK) << lastError();
    // Right after a start the job waits with no progress and no message.
    ASSERT_EQ(readStatus(job), (Seen{TV_BUILD_WAITING, 0, ""}));
    std::vector<Seen> seen = updateUntilFinal(job);

    ASSERT_EQ(seen.back(), (Seen{TV_BUILD_DONE, 100, ""}));
    // Every later distinct status has a code and progress no lower than the one before, and none
    // carries a message.
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].code, seen[i - 1].code) << "statuses only move forward";
        EXPECT_GE(seen[i].progress, seen[i - 1].progress);
        EXPECT_EQ(seen[i].message, "");
    }
    EXPECT_THAT(readFile(project / "build" / "Torvex.bin"), StartsWith("TVXSIM2\n"));
    EXPECT_THAT(readFile(project / "build" / "interface.yml"), HasSubstr("Rload.Resistance"));
    EXPECT_FALSE(fs::exists(project / "build" / "stale.txt")) << "the new build replaces the old one whole";
    EXPECT_TRUE(fs::exists(project / "tmp" / "netlist" / "netlist.yml"));
    EXPECT_EQ(update(job), (Seen{TV_BUILD_DONE, 100, ""})) << "a finished build stays finished";
    // The board must list the load resistor's value that the build made adjustable.
    expectBootsOnVirtualBoard(project, "Rload.Resistance,Resistance");
}

// Four instances, each scheme with each project, named like "httpsDemo".
INSTANTIATE_TEST_SUITE_P(SchemesAndProjects, BuildOnService,
                         ::testing::Values(ServiceBuild{"http", copySmallProject}, ServiceBuild{"https", copySmallProject},
                                           ServiceBuild{"http", copyDemoProject}, ServiceBuild{"https", copyDemoProject}),
                         [](const auto& info) {
                             return std::string(info.param.scheme) +
                                    (info.param.copyProject == copySmallProject ? "Small" : "Demo");
                         });

// Three jobs build at once against one service process, each on its own thread, and each must
// finish done with its own image.
TEST(BuildJobs, JobsOnSeveralThreadsBuildIndependently) {
    TempDirectory dir;
    BuildServiceProcess service(dir / "service", {.stepDelay = "0.02"});
    constexpr int kJobs = 3;
    std::vector<fs::path> projects;
    for (int i = 0; i < kJobs; ++i) projects.push_back(copySmallProject(dir / ("project" + std::to_string(i))));

    std::vector<std::future<Seen>> results;
    for (const fs::path& project : projects) {
        // The path is copied into the lambda, so each thread owns the project it builds.
        results.push_back(std::async(std::launch::async, [&service, project] {
            BuildJob job(project, "token-1", service.url());
            EXPECT_EQ(tv_build_start(job), TV_OK);
            return updateUntilFinal(job).back();
        }));
    }
    for (int i = 0; i < kJobs; ++i) {
        // {3, 100, ""} is the done status.
        EXPECT_EQ(results[static_cast<size_t>(i)].get(), (Seen{3, 100, ""})) << i;
        EXPECT_THAT(readFile(projects[static_cast<size_t>(i)] / "build" / "Torvex.bin"), StartsWith("TVXSIM2\n"));
    }
}

// A start that cannot reach an accepted token fails at once, stays failed,
// and says which of the causes it met, naming the service but not the token.
TEST(BuildStart, EachTokenCheckFailureSaysWhyWithoutLeakingTheToken) {
    // A distinctive fragment lets the log checks look for part of the token as well as the whole
    // of it.
    const std::string token = "wr0ng-T0KEN-value";
    TempDirectory dir;
    const fs::path project = copyProject(fixtureProject(), dir / "project");
    // This service accepts only "token-1", so the wrong token is refused with HTTP 403.
    BuildServiceProcess service(dir / "service", {.tokens = {"token-1"}});
    // HTTPS with a certificate of an authority nobody here trusts, and one
    // trusted but made out for another host.
    const TestCertificates untrusted = makeTestCertificates(dir / "untrusted");
    BuildServiceProcess untrustedService(dir / "untrusted-service", {.tls = &untrusted});
    const TestCertificates elsewhere = makeTestCertificates(dir / "elsewhere", "DNS:elsewhere.example");
    BuildServiceProcess elsewhereService(dir / "elsewhere-service", {.tls = &elsewhere});
    // Nothing listens on this port, so the connection is refused.
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closedPort());
    // The same plain-HTTP service addressed with https, so the TLS handshake meets a peer that
    // does not speak TLS.
    const std::string plainAsHttps = "https://" + service.url().substr(std::string("http://").size());

    struct Case {
        std::string url;
        std::string message;
        const char* trusted = nullptr;  // SSL_CERT_FILE for the case
    };
    const std::vector<Case> cases{
        {service.url(), rejectedAt(service.url(), 403)},
        {unreachable, unreachableAt(unreachable, "the connection was refused or the host cannot be reached")},
        {plainAsHttps, "Secure connection to the build service at " + plainAsHttps +
                           " failed: the TLS handshake failed; does the service speak HTTPS?"},
        {untrustedService.url(), "The build service at " + untrustedService.url() +
                                     " has an untrusted certificate: unable to get local issuer certificate. Trust "
                                     "its authority (SSL_CERT_FILE) or check the address."},
        {elsewhereService.url(),
         "The build service at " + elsewhereService.url() +
             " has an untrusted certificate: the certificate does not name this host. Trust its authority "
             "(SSL_CERT_FILE) or check the address.",
         elsewhere.caFile.c_str()},
    };
    for (const Case& c : cases) {
        std::optional<TrustedAuthority> trust;
        // The authority is trusted only for this case: the optional is rebuilt on each pass
        // through the loop.
        if (c.trusted) trust.emplace(c.trusted);
        BuildJob job(project, token.c_str(), c.url);
        std::string logged, errors;
        Seen started, updated;
        {
            // Capturing at DEBUG level gathers the most output, so the token checks below see
            // everything the start logged.
            LogCapture log(torvex::LogLevel::DEBUG);
            ::testing::internal::CaptureStderr();
            tv_build_start(job);
            started = readStatus(job);
            updated = update(job);
            errors = ::testing::internal::GetCapturedStderr();
            logged = log.text();
        }
        // Code 6 is failed: the start itself fails, and the update that follows sends no poll and
        // keeps the same status.
        EXPECT_EQ(started, (Seen{6, 0, c.message})) << c.url;
        EXPECT_EQ(updated, (Seen{6, 0, c.message})) << "no poll after a failed start";
        EXPECT_THAT(logged + errors, Not(HasSubstr(token)));
        EXPECT_THAT(logged + errors, Not(HasSubstr("T0KEN")));
    }
    // A failed token check stops the start before any build files are generated.
    EXPECT_FALSE(fs::exists(project / "tmp")) << "nothing was generated";
}

// ---- The build driver against a scripted service ---------------------------

class ScriptedService : public ::testing::Test {
protected:
    // Every path answers with an empty body except the token check, which accepts, so each test
    // scripts only the answers it needs.
    ScriptedService() {
        server_.answerWith("");
        server_.answerPath(kCheck, "OK");
        project_ = copySmallProject(dir_ / "project");
    }

    // The request ids of the uploads so far, in order.
    std::vector<std::string> uploadedIds() const {
        std::vector<std::string> ids;
        for (const RecordedRequest& r : server_.requests()) {
            // Cancels go to the upload path as well, so they are left out by their req_type.
            if (r.path == kUpload && r.params.find("req_type")->second != "CANCEL") ids.push_back(r.params.find("req_id")->second);
        }
        return ids;
    }
    // The request ids the polls so far were for, in order.
    std::vector<std::string> polledIds() const {
        std::vector<std::string> ids;
        for (const RecordedRequest& r : server_.requests()) {
            if (r.path == kPoll) ids.push_back(r.params.find("req_id")->second);
        }
        return ids;
    }
    // Polls are counted by request id: the poll an earlier job dropped on
    // closing may still reach the service.
    long pollsOf(const std::string& requestId) const {
        std::vector<std::string> ids = polledIds();
        return std::count(ids.begin(), ids.end(), requestId);
    }

    TempDirectory dir_;
    RecordingServer server_;
    fs::path project_;
};

// Each scripted poll answer must become the expected status, and the build directory may change
// only for a complete result.
TEST_F(ScriptedService, PollAnswersBecomeStatuses) {
    const std::string image = "TVXSIM1\n";
    const std::string interface = kOneSignalInterface;
    writeFile(project_ / "build" / "Torvex.bin", "previous image");
    const std::map<std::string, std::string> previousBuild = snapshot(project_ / "build");
    struct Case {
        std::string answer;
        Seen expected;
    };
    // A number before ">>" becomes the building progress, read after leading whitespace, with
    // trailing text ignored and values clamped to 0..100. Non-numbers, a missing ">>" or a number
    // too large give progress -1 with an unknown-status message. A DONE answer without a non-empty
    // Torvex.bin, or one that is not a ZIP archive, fails with the receive error.
    const std::vector<Case> cases{
        {"NEW>>", {1, 0, ""}},
        {"37>>", {2, 37, ""}},
        {"  12abc>>", {2, 12, ""}},
        {"-50>>", {2, 0, ""}},
        {"250>>", {2, 100, ""}},
        {"busy>>", {2, -1, kUnknownStatus}},
        {"42", {2, -1, kUnknownStatus}},
        {"99999999999>>", {2, -1, kUnknownStatus}},
        {"ERROR>>V1: Amplitude is not a number", {6, 0, kDesignError}},
        {"CANCELLED>>", {5, 0, ""}},
        {"DONE>>" + zipArchive({{"interface.yml", interface}}), {6, 0, kReceiveFailed}},
        {"DONE>>" + zipArchive({{"Torvex.bin", ""}, {"interface.yml", interface}}), {6, 0, kReceiveFailed}},
        {"DONE>>not an archive", {6, 0, kReceiveFailed}},
        {"DONE>>" + zipArchive({{"Torvex.bin", image}, {"interface.yml", interface}}), {3, 100, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 20));
        server_.answerPath(kPoll, c.answer);
        // The "fast" suffix makes the upload's req_type IMPLEMENT_fast, which the checks below
        // rely on.
        BuildJob job(project_, "token-1", server_.url(), "fast");
        ASSERT_EQ(tv_build_start(job), TV_OK);
        ASSERT_EQ(readStatus(job), (Seen{TV_BUILD_WAITING, 0, ""}));
        // Polls are matched to this job's own request id, because a poll from an earlier closed
        // job may still arrive.
        const std::string requestId = uploadedIds().back();
        auto polls = [&] { return pollsOf(requestId); };

        // A final answer ends polling after exactly one poll. Any other answer must lead to a
        // second poll once update has taken the first answer.
        if (isFinal(c.expected.code)) {
            updateUntilFinal(job);
            EXPECT_EQ(update(job), c.expected);
            EXPECT_EQ(tv_build_close(job.release()), TV_OK);
            EXPECT_EQ(polls(), 1) << "polling ends with a final status";
        } else {
            // The next poll goes out only once the first answer has been taken.
            EXPECT_TRUE(waitFor([&] { return update(job), polls() >= 2; }, kDeadline));
            EXPECT_EQ(readStatus(job), c.expected);
        }
        if (c.expected.code != 3) {
            EXPECT_EQ(snapshot(project_ / "build"), previousBuild) << "the previous build stays";
        }
    }
    // The last case is the complete result: the build directory then holds exactly its two files,
    // with the previous image replaced.
    EXPECT_EQ(snapshot(project_ / "build"),
              (std::map<std::string, std::string>{{"Torvex.bin", image}, {"interface.yml", interface}}));

    // Every upload is one part, a ZIP holding only netlist.yml, identical to the netlist generated
    // in the project.
    for (const RecordedRequest& r : server_.requests()) {
        if (r.path != kUpload) continue;
        EXPECT_EQ(r.params.find("req_type")->second, "IMPLEMENT_fast");
        ASSERT_EQ(r.parts.size(), 1u);
        writeFile(dir_ / "upload.zip", r.parts[0].content);
        std::vector<UnzippedEntry> entries = unzip(dir_ / "upload.zip");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, "netlist.yml");
        EXPECT_EQ(entries[0].content, readFile(project_ / "tmp" / "netlist" / "netlist.yml"));
    }
}

// tv_build_start returns 0 in these cases, but the status is failed with the generation message.
// In none of them does any poll go out.
TEST_F(ScriptedService, FailedStartsUploadNothingAndStayFailed) {
    struct Case {
        const char* what;
        std::string circuit;  // replaces the main circuit when set
        int uploadStatus;
        size_t uploads;
        std::string firstCause = "Error generating build files: ";  // logged
        bool grounded = false;  // the circuit as read has a ground: no such error may show
    };
    // "tru" is not a boolean, so the main circuit file itself is the first error.
    std::string misspeltMain = kWiredMainCircuit;
    misspeltMain.replace(0, std::string("is_main: true").size(), "is_main: tru");
    // An unconnected circuit fails before any upload. An upload answered with 500 counts as one
    // upload and still fails.
    const std::vector<Case> cases{
        {"unconnected circuit", kUnconnectedCircuit, 200, 0},
        {"upload refused", "", 500, 1},
        // The circuit file's own error, not the missing ground it leaves behind.
        {"main circuit with an invalid is_main", misspeltMain, 200, 0,
         "/circuit/main.yml: yaml-cpp: error at line 1, column 10: \"is_main\" must be a boolean", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDirectory dir;
        const fs::path project = copySmallProject(dir / "project");
        if (!c.circuit.empty()) writeFile(project / "circuit" / "main.yml", c.circuit);
        // The upload answer's HTTP status comes from the case; the scripted answer stays set for
        // the cases after it.
        server_.answerPath(kUpload, "", c.uploadStatus);
        const size_t uploadsBefore = server_.count(kUpload);

        BuildJob job(project, "token-1", server_.url());
        LogCapture log(torvex::LogLevel::ERROR);
        ASSERT_EQ(tv_build_start(job), 0);
        EXPECT_EQ(readStatus(job), (Seen{6, 0, kGenerationFailed}));
        EXPECT_EQ(update(job), (Seen{6, 0, kGenerationFailed}));
        const std::string logged = log.text();
        EXPECT_THAT(logged, HasSubstr(c.firstCause));
        if (c.grounded) {
            EXPECT_THAT(logged, Not(HasSubstr("The Circuit is not grounded.")));
        }
        EXPECT_EQ(server_.count(kUpload), uploadsBefore + c.uploads);
    }
    EXPECT_EQ(server_.count(kPoll), 0u);
}

// The poll always answers "NEW>>", so the build keeps waiting until the cancel.
TEST_F(ScriptedService, CancelAsksForTheCurrentRequestAndEndsPolling) {
    server_.answerPath(kPoll, "NEW>>");
    for (bool started : {false, true}) {
        SCOPED_TRACE(started ? "after a start" : "before a start");
        BuildJob job(project_, "token-1", server_.url());
        if (started) {
            const size_t pollsBefore = server_.count(kPoll);
            ASSERT_EQ(tv_build_start(job), TV_OK);
            // The first poll must have reached the service before the second one is held.
            ASSERT_TRUE(waitFor([&] { return server_.count(kPoll) == pollsBefore + 1; }, kDeadline));
            // The second poll stays at the service: cancelling must not wait for it.
            server_.holdNext(kPoll);
            // update takes the first answer, which lets the second poll go out; that poll stays
            // held at the service.
            ASSERT_TRUE(waitFor([&] { return update(job), server_.count(kPoll) == pollsBefore + 2; }, kDeadline));
        }
        const size_t polls = server_.count(kPoll);
        // The cancel runs on another thread so that a cancel waiting for the held poll fails the
        // wait, instead of hanging the test.
        auto cancelled = std::async(std::launch::async, [&job] { return tv_build_cancel(job); });
        ASSERT_EQ(cancelled.wait_for(kPromptly), std::future_status::ready);
        EXPECT_EQ(cancelled.get(), 0);
        EXPECT_EQ(readStatus(job), (Seen{TV_BUILD_CANCELLED, 0, kCancelled}));
        EXPECT_EQ(update(job), (Seen{TV_BUILD_CANCELLED, 0, kCancelled}));
        EXPECT_EQ(tv_build_close(job.release()), TV_OK);
        EXPECT_EQ(server_.count(kPoll), polls) << "no poll after a cancel";

        const RecordedRequest cancel = server_.requests().back();
        EXPECT_EQ(cancel.path, kUpload);
        EXPECT_EQ(cancel.params.find("req_type")->second, "CANCEL");
        // A job cancelled before any start still sends CANCEL, with an empty request id.
        EXPECT_EQ(cancel.params.find("req_id")->second, started ? uploadedIds().back() : "");
        // Releasing the held poll keeps it from blocking the next pass through the loop and the
        // server's teardown.
        server_.release();
    }
}

TEST_F(ScriptedService, ClosingDuringAPollDoesNotWaitForTheService) {
    server_.holdNext(kPoll);
    BuildJob job(project_, "token-1", server_.url());
    ASSERT_EQ(tv_build_start(job), TV_OK);
    ASSERT_TRUE(waitFor([&] { return server_.count(kPoll) == 1; }, kDeadline));
    // While the poll is held there is no answer to take, so update reports waiting.
    EXPECT_EQ(update(job), (Seen{TV_BUILD_WAITING, 0, ""})) << "nothing to take while the poll waits";
    EXPECT_EQ(update(job), (Seen{TV_BUILD_WAITING, 0, ""}));

    void* handle = job.release();
    // The handle is released from BuildJob and closed on another thread, so it is closed only once
    // and a hang shows as a timed-out wait.
    auto closed = std::async(std::launch::async, [handle] { return tv_build_close(handle); });
    // The service holds the poll for good; the client alone would wait 30 s for it.
    ASSERT_EQ(closed.wait_for(kPromptly), std::future_status::ready);
    EXPECT_EQ(closed.get(), 0);
}

TEST_F(ScriptedService, RestartDropsThePollOfTheEarlierRequest) {
    struct Case {
        const char* what;
        bool held;  // the earlier poll is still at the service, or answered but not yet taken
    };
    for (const Case& c : {Case{"poll in flight", true}, Case{"answer waiting", false}}) {
        SCOPED_TRACE(c.what);
        // The earlier request's poll answers with an error. A waiting status after the restart
        // therefore shows that this answer was dropped and not taken.
        server_.answerPath(kPoll, "ERROR>>from the earlier request");
        if (c.held) server_.holdNext(kPoll);
        BuildJob job(project_, "token-1", server_.url());
        ASSERT_EQ(tv_build_start(job), TV_OK);
        const std::string earlierId = uploadedIds().back();
        ASSERT_TRUE(waitFor([&] { return pollsOf(earlierId) == 1; }, kDeadline));
        // Polls made from here on answer with progress 37.
        server_.answerPath(kPoll, "37>>");

        // The restart runs on another thread so that waiting for the held earlier poll fails the
        // wait instead of hanging the test.
        auto restarted = std::async(std::launch::async, [&job] { return tv_build_start(job); });
        ASSERT_EQ(restarted.wait_for(kPromptly), std::future_status::ready);
        ASSERT_EQ(restarted.get(), 0);
        EXPECT_EQ(readStatus(job), (Seen{TV_BUILD_WAITING, 0, ""}));
        const std::string laterId = uploadedIds().back();
        ASSERT_NE(laterId, earlierId);

        // A second poll of the later request goes out only after update has taken the first
        // answer.
        ASSERT_TRUE(waitFor(
            [&] {
                update(job);
                return pollsOf(laterId) >= 2;
            },
            kDeadline));
        // The status comes from the later answer, not from the earlier error.
        EXPECT_EQ(readStatus(job), (Seen{TV_BUILD_BUILDING, 37, ""}));
        EXPECT_EQ(pollsOf(earlierId), 1) << "the earlier request is polled no more";
        server_.release();
    }
}

// The project directory goes away while its build runs: the build fails,
// and neither the project nor anything in it comes back.
TEST_F(ScriptedService, ProjectThatDisappearsFailsAndIsNotRecreated) {
    struct Case {
        const char* what;
        bool beforeStart;
        bool renamed;
        Seen expected;
    };
    const std::vector<Case> cases{
        {"removed while building", false, false, {TV_BUILD_FAILED, 0, kReceiveFailed}},
        {"renamed while building", false, true, {TV_BUILD_FAILED, 0, kReceiveFailed}},
        {"removed before the start", true, false, {TV_BUILD_FAILED, 0, kGenerationFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDirectory dir;
        const fs::path project = copySmallProject(dir / "project");
        const fs::path renamed = dir / "renamed";
        writeFile(project / "build" / "Torvex.bin", "previous image");
        const std::map<std::string, std::string> previousBuild = snapshot(project / "build");
        // "NEW>>" keeps the build waiting until the project has gone, and only then does the poll
        // deliver a result.
        server_.answerPath(kPoll, "NEW>>");
        BuildJob job(project, "token-1", server_.url());
        // remove_all returns a count and rename returns nothing, so the cast gives both branches
        // of the conditional the type void.
        auto disappear = [&] { c.renamed ? fs::rename(project, renamed) : (void)fs::remove_all(project); };

        LogCapture log(torvex::LogLevel::ERROR);
        ::testing::internal::CaptureStderr();
        // Going before the start fails generation; going after it fails when the result is
        // received.
        if (c.beforeStart) disappear();
        EXPECT_EQ(tv_build_start(job), TV_OK);
        if (!c.beforeStart) {
            EXPECT_EQ(readStatus(job), (Seen{TV_BUILD_WAITING, 0, ""}));
            disappear();
        }
        server_.answerPath(kPoll, resultAnswer());
        std::vector<Seen> seen = updateUntilFinal(job);
        // The message is looked for in both standard error and the log.
        const std::string reported = ::testing::internal::GetCapturedStderr() + log.text();

        EXPECT_EQ(seen.back(), c.expected);
        EXPECT_THAT(reported, HasSubstr("Project directory no longer exists: " + project.string()));
        EXPECT_FALSE(fs::exists(project)) << "the project directory came back";
        if (c.renamed) {
            // The renamed project's build directory is untouched: the result is not written to its
            // new place either.
            EXPECT_EQ(snapshot(renamed / "build"), previousBuild);
        }
    }
}

// ---- Faults of the service and its connection --------------------------------

// Short enough that a service gone quiet costs a test little, long enough
// that answers trickling in a piece at a time arrive well within them.
const torvex::CloudTimeouts kShortTimeouts{seconds(20), seconds(2), seconds(2)};

// Converts the implementer's status into a Seen, so it compares with the same expectations as the
// C interface.
Seen statusOf(const torvex::DesignImplementer& implementer) {
    torvex::BuildStatus status = implementer.getStatus();
    return {status.code, status.progress, status.message};
}

// A scripted service and a project whose build directory holds a previous image.
struct FaultScene {
    // The service is declared first and dir before project, so the service and the directory both
    // exist when the project is copied. The reactions are set before the previous image is written
    // and snapshotted.
    explicit FaultScene(const std::vector<std::pair<std::string, RawHttpService::Reaction>>& reactions)
        : project(copySmallProject(dir / "project")) {
        for (const auto& [path, reaction] : reactions) service.react(path, reaction);
        writeFile(project / "build" / "Torvex.bin", "previous image");
        previousBuild = snapshot(project / "build");
    }

    RawHttpService service;
    TempDirectory dir;
    fs::path project;
    std::map<std::string, std::string> previousBuild;
};

// Each fault, whether at the token check, the upload or the poll, must leave the build in its
// expected status, keep the previous build unless the build succeeded, and leave no new entry in
// the project other than tmp.
TEST(ServiceFaults, EachFaultEndsInItsDocumentedStatus) {
    using Service = RawHttpService;
    const std::string notHttp = std::string("\x16\x03\x01\0", 4) + "* not a web service\r\n\r\n";
    const std::string result = resultAnswer();
    // Half of a complete result answer.
    const std::string cutShort = result.substr(0, result.size() / 2);
    // Each answer comes in pieces 300 ms apart, each gap well inside the 2 s time-outs.
    auto slowly = [](const Service::Reaction& reaction) { return Service::trickled(reaction, 8, milliseconds(300)); };
    // Stand for the messages that name the service's address.
    const std::string kNoAnswer = "no answer";
    const std::string kRejected = "rejected";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Service::Reaction>> reactions;
        Seen expected;
        const char* reported;  // on standard error
    };
    // A token check answered with a page that is not "OK" counts as a rejection despite its HTTP
    // status of 200. A poll fault gives building at -1 with an unknown status, except for a body
    // that ends where the connection closes, which is taken whole and then fails as an archive.
    const std::vector<Case> cases{
        {"token check answered with bytes that are not HTTP", {{kCheck, Service::rawBytes(notHttp)}},
         {6, 0, kNoAnswer}, "Request failed: "},
        {"token check answered with a web page", {{kCheck, Service::answer("<html><body>OK</body></html>")}},
         {6, 0, kRejected}, ""},
        {"token check never answered", {{kCheck, Service::silence()}}, {6, 0, kNoAnswer}, "Request failed: "},
        {"connection closed part-way through the upload", {{kUpload, Service::hangUpAfterBody(64)}},
         {TV_BUILD_FAILED, 0, kGenerationFailed}, "Request failed: "},
        {"upload answered with bytes that are not HTTP", {{kUpload, Service::rawBytes(notHttp)}},
         {TV_BUILD_FAILED, 0, kGenerationFailed}, "Request failed: "},
        {"upload never answered", {{kUpload, Service::silence()}},
         {TV_BUILD_FAILED, 0, kGenerationFailed}, "Request failed: "},
        {"upload taken with a nonsense body, which carries no meaning",
         {{kUpload, Service::answer(std::string("\0\xff<html>", 8))}, {kPoll, Service::answer(result)}},
         {TV_BUILD_DONE, 100, ""}, ""},
        {"poll answered with bytes that are not HTTP", {{kPoll, Service::rawBytes(notHttp)}},
         {TV_BUILD_BUILDING, -1, kUnknownStatus}, "Request failed: "},
        {"poll never answered", {{kPoll, Service::silence()}},
         {TV_BUILD_BUILDING, -1, kUnknownStatus}, "Request failed: "},
        {"result cut short before its stated length",
         {{kPoll, Service::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(result.size()) +
                                    "\r\n\r\n" + cutShort)}},
         {TV_BUILD_BUILDING, -1, kUnknownStatus}, "Request failed: "},
        {"result cut short where the connection ends the answer",
         {{kPoll, Service::rawBytes("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + cutShort)}},
         {TV_BUILD_FAILED, 0, kReceiveFailed}, "Could not initialize ZIP reader for file: "},
        {"every answer slower than a time-out, each piece within one",
         {{kCheck, slowly(Service::answer("OK"))},
          {kUpload, slowly(Service::answer(""))},
          {kPoll, slowly(Service::answer(result))}},
         {TV_BUILD_DONE, 100, ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaultScene scene(c.reactions);
        const fs::path& project = scene.project;
        const std::map<std::string, std::string>& previousBuild = scene.previousBuild;
        RawHttpService& service = scene.service;
        // The empty suffix stands for no suffix, and the short time-outs keep a silent service
        // from stalling the case.
        torvex::Build build(project.string(), "token-1", "", service.url(), kShortTimeouts);
        std::set<std::string> expectedNames = namesIn(project);  // as opening the project left it
        expectedNames.insert("tmp");
        torvex::DesignImplementer& implementer = build.implementer();

        LogCapture log(torvex::LogLevel::ERROR);
        ::testing::internal::CaptureStderr();
        implementer.start();
        // The wait ends at any status other than waiting at 0, so building at -1 after a failed
        // poll ends it too.
        bool answered = waitFor(
            [&] {
                implementer.update();
                return !(statusOf(implementer) == Seen{TV_BUILD_WAITING, 0, ""});
            },
            kDeadline);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        log.text();

        EXPECT_TRUE(answered) << "still waiting";
        Seen expected = c.expected;
        // The placeholders become the full messages, which name this service's address.
        if (expected.message == kNoAnswer) expected.message = unreachableAt(service.url(), "no readable answer arrived");
        if (expected.message == kRejected) expected.message = rejectedAt(service.url(), 200);
        EXPECT_EQ(statusOf(implementer), expected);
        EXPECT_THAT(errors, HasSubstr(c.reported));
        if (c.expected.code == TV_BUILD_DONE) {
            EXPECT_EQ(readFile(project / "build" / "Torvex.bin"), "TVXSIM1\nnew image\n");
        } else {
            EXPECT_EQ(snapshot(project / "build"), previousBuild) << "the previous build stays";
        }
        std::set<std::string> names = namesIn(project);
        // tmp is added to both sets, so the comparison holds whether or not the token check got
        // far enough to create it.
        names.insert("tmp");  // present unless the token check failed
        EXPECT_EQ(names, expectedNames) << "nothing else is left in the project";
    }
}

// ---- Hostile services --------------------------------------------------------

// An HTTP answer with any status line.
RawHttpService::Reaction answerWithStatus(const std::string& status, const std::string& body) {
    // The length is exact and the connection closes after the body, so only the status line can
    // make the client refuse the answer.
    return RawHttpService::rawBytes("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\nConnection: close\r\n\r\n" + body);
}

// Each attack runs against a client in a child process that may map little
// more than it has and is killed if it runs long: a build that swells or
// hangs fails the case instead of the machine. The build must end with the
// expected status and leave the previous build and no received file behind.
TEST(HostileService, EachAttackEndsTheBuildWithinBounds) {
    using Service = RawHttpService;
    const std::string result = resultAnswer();
    // Declares 1100 MiB and sends 128 MiB of it.
    const std::string swollen = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(1100ull << 20) +
                                "\r\n\r\nDONE>>" + std::string(128u << 20, 'x');
    // The two sets differ in their last two values. quick's fourth value, 3 s, is what the
    // trickled token check runs into ("no complete answer within 3 s"). shortBuild's fifth value,
    // 2 s, ends a build whose polls keep saying NEW.
    const torvex::CloudTimeouts quick{seconds(20), seconds(30), seconds(30), seconds(3), seconds(600)};
    const torvex::CloudTimeouts shortBuild{seconds(20), seconds(30), seconds(30), seconds(30), seconds(2)};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Service::Reaction>> reactions;
        torvex::CloudTimeouts timeouts;
        Seen expected;  // the first status after waiting
    };
    const std::vector<Case> cases{
        {"token check refused with the body OK", {{kCheck, answerWithStatus("403 Forbidden", "OK")}}, quick,
         {6, 0, "rejected 403"}},
        {"upload refused with a 2xx other than 200", {{kUpload, answerWithStatus("202 Accepted", "")}}, quick,
         {6, 0, kGenerationFailed}},
        {"result sent with status 500", {{kPoll, answerWithStatus("500 Internal Server Error", result)}}, quick,
         {2, -1, kUnknownStatus}},
        {"poll answer far larger than any result", {{kPoll, Service::rawBytes(swollen)}}, quick, {2, -1, kUnknownStatus}},
        {"token check trickling a byte a second", {{kCheck, Service::trickled(Service::answer("OK"), 60, seconds(1))}},
         quick, {6, 0, "trickled"}},
        {"upload never answered, the connection kept", {{kUpload, Service::silence()}}, quick, {6, 0, kGenerationFailed}},
        {"poll trickling a byte a second", {{kPoll, Service::trickled(Service::answer("NEW>>"), 60, seconds(1))}},
         shortBuild, {6, 0, kBuildTimedOut}},
        {"build that never ends", {{kPoll, Service::answer("NEW>>")}}, shortBuild, {6, 0, kBuildTimedOut}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaultScene scene(c.reactions);
        const fs::path& project = scene.project;
        const std::map<std::string, std::string>& previousBuild = scene.previousBuild;
        RawHttpService& service = scene.service;
        Seen expected = c.expected;
        if (expected.message == "rejected 403") expected.message = rejectedAt(service.url(), 403);
        if (expected.message == "trickled")
            expected.message = unreachableAt(service.url(), "no complete answer within 3 s");

        ::testing::internal::CaptureStderr();
        // The child may write files of at most 16 MiB, may use 96 MiB of address space and is
        // killed after 60 s. An empty result means it died or broke a bound; otherwise it carries
        // whether the expected status was seen.
        const std::optional<bool> held = runInForkedChild(
            {.fileSizeLimit = 16u << 20, .addressSpaceBudget = 96u << 20, .deadlineSeconds = 60}, [&] {
                torvex::Build build(project.string(), "token-1", "", service.url(), c.timeouts);
                torvex::DesignImplementer& implementer = build.implementer();
                implementer.start();
                // The wait lasts while the status is waiting (code 1).
                waitFor([&] { return implementer.update(), !(statusOf(implementer) == Seen{1, 0, ""}); }, kDeadline);
                const Seen seen = statusOf(implementer);
                if (seen == expected) return true;
                // A mismatched status goes to standard error, which the parent shows with the
                // failure.
                std::cerr << "status " << ::testing::PrintToString(seen) << "\n";
                return false;
            });
        const std::string errors = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(held.has_value()) << "the client died or overran its bounds\n" << errors;
        EXPECT_TRUE(*held) << errors;
        EXPECT_EQ(snapshot(project / "build"), previousBuild) << "the previous build stays";
        // The answer received into tmp must not stay behind.
        EXPECT_FALSE(fs::exists(project / "tmp" / "build.zip")) << "no received answer is left";
    }
}

TEST(HostileService, UnusablePollsInARowFailTheBuild) {
    RawHttpService service;
    // Every poll answers 500, even though its body is a complete result.
    service.react(kPoll, answerWithStatus("500 Internal Server Error", resultAnswer()));
    TempDirectory dir;
    const fs::path project = copySmallProject(dir / "project");
    BuildJob job(project, "token-1", service.url());
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(tv_build_start(job), 0);
    const std::vector<Seen> seen = updateUntilFinal(job);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen.back(), (Seen{6, 0, kNoUsableAnswer}));
    // The job fails on the tenth unusable answer and sends no poll after it.
    EXPECT_EQ(service.count(kPoll), 10u);
    EXPECT_FALSE(fs::exists(project / "build" / "Torvex.bin"));
}

// A start stuck on a service that holds the token check, upload or poll
// ends promptly when another thread cancels or closes the job.
TEST(HostileService, CancelAndCloseEndAStartOnAnotherThread) {
    // All time-outs are far longer than the test, so only the cancel or the close can end the
    // stuck start.
    const torvex::CloudTimeouts patient{seconds(600), seconds(600), seconds(600), seconds(600), seconds(6000)};
    struct Case {
        const char* path;
        bool close;
    };
    const Case cases[] = {{kCheck, false}, {kUpload, false}, {kCheck, true}, {kUpload, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.close ? ", closed" : ", cancelled"));
        RawHttpService service;
        service.react(c.path, RawHttpService::silence());
        TempDirectory dir;
        const fs::path project = copySmallProject(dir / "project");
        // The Build is shared so that it stays alive for the thread running start.
        auto build = std::make_shared<torvex::Build>(project.string(), "token-1", "", service.url(), patient);
        ::testing::internal::CaptureStderr();
        auto started = std::async(std::launch::async, [build] { build->implementer().start(); });
        // The request must have reached the silent service before the job is cancelled or closed.
        ASSERT_TRUE(waitFor([&] { return service.count(c.path) == 1; }, kDeadline));

        const auto before = std::chrono::steady_clock::now();
        // abort stands for closing the job and stop for cancelling it.
        if (c.close)
            build->abort();
        else
            build->implementer().stop();
        ASSERT_EQ(started.wait_for(kPromptly), std::future_status::ready);
        ::testing::internal::GetCapturedStderr();
        // Ending the start must take less than 5 s, not the patient time-outs.
        EXPECT_LT(std::chrono::steady_clock::now() - before, seconds(5));
        if (!c.close) {
            // Only a cancel is checked for the cancelled status.
            EXPECT_EQ(statusOf(build->implementer()), (Seen{5, 0, kCancelled}));
        }
    }
}

}  // namespace
