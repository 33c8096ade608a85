/*
 * Checks CloudClient from the outside: the request form of each operation (method, path, query
 * parameters, upload part), how query values are encoded, how answers are read, the size limit on
 * streamed poll answers, request-id generation, and how failures, timeouts, redirects and
 * interrupt() behave. RecordingServer keeps every request it receives for inspection and can be
 * told what to answer, while RawHttpService sends scripted bytes per path. Standard output and
 * error are captured through gtest to check what the client logs. Each test builds its own servers
 * and clients; the global logger threshold is the one shared setting a test changes, and it is
 * restored.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <set>
#include <thread>

#include "RawHttpService.h"
#include "RecordingServer.h"
#include "SilentListener.h"
#include "support/TempDirectory.h"
#include "Files.h"
#include "cloud/CloudClient.h"
#include "cloud/RandomNames.h"
#include "cloud/UrlEncode.h"
#include "log/Logger.h"

using namespace torvex;
using namespace torvex::test;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Request ids must be exactly 32 lowercase hex characters; regex_match requires the whole string
// to match, not a part of it.
const std::regex kHex32("[0-9a-f]{32}");

// The one value of a query parameter (and that there is exactly one).
std::string param(const RecordedRequest& request, const std::string& key) {
    // A missing or repeated key records a failure but lets the test go on; a missing key yields an
    // empty string.
    EXPECT_EQ(request.params.count(key), 1u) << key << " in " << request.target;
    auto found = request.params.find(key);
    return found == request.params.end() ? std::string() : found->second;
}

// Archive bytes that a text-based transfer would damage.
const std::string kArchiveBytes = std::string("PK\x03\x04\0\0>>\r\n\xff", 12) + "DONE>>";

// Runs one of each client operation against one RecordingServer, then compares the recorded
// requests in order against the table below; the same archive is uploaded twice, once with type
// fast and once with an empty type.
TEST(CloudClientRequests, EachOperationSendsItsRequestForm) {
    RecordingServer server;
    TempDirectory dir;
    writeFile(dir / "request.zip", kArchiveBytes);
    CloudClient client(server.url(), "token-1");

    client.checkID();
    std::string fastId = client.requestImplementation((dir / "request.zip").string(), "fast");
    // An empty type gives req_type IMPLEMENT with no suffix, as the table below expects.
    std::string plainId = client.requestImplementation((dir / "request.zip").string(), "");
    client.updateRequestStatus(plainId);
    client.cancelImplementation(plainId);

    struct Expected {
        std::string method, path, requestId, requestType, contentType;
    };
    // An empty field means that parameter or header must be absent; e.g. the token check carries
    // only id.
    const std::vector<Expected> expected{
        {"GET", "/check_id.php", "", "", ""},
        {"POST", "/put_request.php", fastId, "IMPLEMENT_fast", "multipart/form-data; boundary="},
        {"POST", "/put_request.php", plainId, "IMPLEMENT", "multipart/form-data; boundary="},
        {"POST", "/get_result.php", plainId, "", "application/x-www-form-urlencoded"},
        {"POST", "/put_request.php", plainId, "CANCEL", "application/x-www-form-urlencoded"},
    };
    std::vector<RecordedRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(seen[i].target);
        EXPECT_EQ(seen[i].method, expected[i].method);
        EXPECT_EQ(seen[i].path, expected[i].path);
        EXPECT_EQ(param(seen[i], "id"), "token-1");
        // Exactly one req_id when the table names one and none otherwise, so an extra or missing
        // parameter fails even when the value would match.
        EXPECT_EQ(seen[i].params.count("req_id"), expected[i].requestId.empty() ? 0u : 1u);
        if (!expected[i].requestId.empty()) {
            EXPECT_EQ(param(seen[i], "req_id"), expected[i].requestId);
        }
        EXPECT_EQ(seen[i].params.count("req_type"), expected[i].requestType.empty() ? 0u : 1u);
        if (!expected[i].requestType.empty()) {
            EXPECT_EQ(param(seen[i], "req_type"), expected[i].requestType);
        }
        EXPECT_THAT(seen[i].contentType, StartsWith(expected[i].contentType));
        // Only the two implementation requests are multipart uploads; every other request must
        // have no parts and an empty body, its values travelling in the query.
        bool upload = expected[i].contentType.rfind("multipart", 0) == 0;
        ASSERT_EQ(seen[i].parts.size(), upload ? 1u : 0u);
        if (upload) {
            EXPECT_EQ(seen[i].parts[0].name, "in_file");
            EXPECT_EQ(seen[i].parts[0].filename, "file_name");
            EXPECT_EQ(seen[i].parts[0].contentType, "application/octet-stream");
            // Byte-for-byte equality shows the archive arrived unchanged through the multipart
            // upload.
            EXPECT_EQ(seen[i].parts[0].content, kArchiveBytes);
        } else {
            EXPECT_EQ(seen[i].body, "");
        }
    }
    EXPECT_TRUE(std::regex_match(fastId, kHex32));
    EXPECT_TRUE(std::regex_match(plainId, kHex32));
    // Two uploads from one client must get different ids.
    EXPECT_NE(fastId, plainId);
}

TEST(CloudClientRequests, QueryValuesArriveExactlyAsGiven) {
    RecordingServer server;
    // Each would change the request if it went into the URL as it is.
    const std::vector<std::string> oddValues{
        "a b", "a+b", "x&req_type=CANCEL", "p%41q", "semi;colon,comma'quote", "hash#frag?q=1", "\xc3\xbcml\xc3\xa4ut",
        "line\r\nbreak", "slash/and\\back",
    };
    // Each odd value serves both as token and as request id, so the id and req_id parameters are
    // checked alike.
    for (const std::string& value : oddValues) {
        SCOPED_TRACE(value);
        // A fresh client per value against the same server, so the two newest recorded requests
        // belong to this iteration.
        CloudClient client(server.url(), value);
        client.checkID();
        client.updateRequestStatus(value);
        std::vector<RecordedRequest> seen = server.requests();
        ASSERT_GE(seen.size(), 2u);
        const RecordedRequest& check = seen[seen.size() - 2];
        const RecordedRequest& poll = seen.back();
        EXPECT_EQ(param(check, "id"), value);
        // Exactly one parameter shows a value such as x&req_type=CANCEL was not split into an
        // extra parameter.
        EXPECT_EQ(check.params.size(), 1u);
        EXPECT_EQ(param(poll, "id"), value);
        EXPECT_EQ(param(poll, "req_id"), value);
        EXPECT_EQ(poll.params.size(), 2u);
        EXPECT_EQ(poll.path, "/get_result.php");
    }

    // A token of letters and digits looks the same on the wire.
    CloudClient plain(server.url(), "Token123");
    plain.checkID();
    // The raw target is compared, so letters and digits must go out without percent-encoding.
    EXPECT_EQ(server.requests().back().target, "/check_id.php?id=Token123");
}

TEST(CloudClientRequests, UrlEncodingKeepsOnlyUnreservedCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b+c", "a%20b%2Bc"},
        {"&=?#%/", "%26%3D%3F%23%25%2F"},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
        {"", ""},
    };
    // Each byte outside A-Z, a-z, 0-9 and -._~ becomes %XX in uppercase hex, e.g. space gives %20
    // and + gives %2B; an empty string stays empty.
    for (const auto& [raw, encoded] : cases) EXPECT_EQ(urlEncode(raw), encoded);
}

// Only the exact two bytes OK pass the check; a trailing newline, another case, a leading space or
// an empty answer all fail.
TEST(CloudClientAnswers, TokenCheckAcceptsExactlyOK) {
    RecordingServer server;
    CloudClient client(server.url(), "token-1");
    const std::vector<std::pair<std::string, bool>> cases{
        {"OK", true}, {"OK\n", false}, {"ok", false}, {" OK", false}, {"", false}, {"OK>>", false},
    };
    for (const auto& [body, accepted] : cases) {
        server.answerWith(body);
        EXPECT_EQ(client.checkID(), accepted) << "answer \"" << body << "\"";
    }
}

TEST(CloudClientAnswers, PollAnswerSplitsAtTheFirstSeparator) {
    RecordingServer server;
    CloudClient client(server.url(), "token-1");
    // The status is what precedes the first >> and the payload is everything after it, so a DONE
    // payload that itself contains >> stays whole; no separator, or nothing before it, gives an
    // empty status and payload.
    const std::vector<std::pair<std::string, RequestStatus>> cases{
        {"NEW>>", {"NEW", ""}},
        {"37>>", {"37", ""}},
        {"ERROR>>unknown request", {"ERROR", "unknown request"}},
        {"DONE>>" + kArchiveBytes, {"DONE", kArchiveBytes}},
        {"42", {"", ""}},
        {">>", {"", ""}},
        {"", {"", ""}},
    };
    for (const auto& [body, expected] : cases) {
        server.answerWith(body);
        RequestStatus status = client.updateRequestStatus("0123456789abcdef0123456789abcdef");
        EXPECT_EQ(status.status, expected.status) << "answer \"" << body << "\"";
        EXPECT_EQ(status.payload, expected.payload) << "answer \"" << body << "\"";
    }
}

// A poll answer is streamed to its file and cut off as soon as it grows past
// the limit: nothing of it is kept, the failure says why, the next poll works.
TEST(CloudClientAnswers, PollAnswerPastTheSizeLimitIsCutOff) {
    // 1 MiB, which is why the expected error names 1048576 bytes.
    constexpr std::size_t kLimit = 1u << 20;
    TempDirectory dir;
    const std::filesystem::path payloadFile = dir / "poll.bin";
    RawHttpService service;
    // The fourth argument sets the answer size limit; the empty third one keeps the default
    // timeouts.
    CloudClient client(service.url(), "token-1", {}, kLimit);
    // A body of exactly bodyBytes bytes: the six-byte DONE>> prefix plus x padding, e.g.
    // doneAnswer(1048576) is 6 + 1048570 bytes.
    auto doneAnswer = [](std::size_t bodyBytes) { return "DONE>>" + std::string(bodyBytes - 6, 'x'); };
    struct Case {
        const char* what;
        RawHttpService::Reaction answer;
        std::size_t keptBytes;  // 0: refused
    };
    // Exactly the limit is accepted and the file keeps the payload after the prefix (limit minus 6
    // bytes); one byte more is refused; the third case sends no Content-Length and just closes, so
    // the size can only be noticed while streaming.
    const std::vector<Case> cases{
        {"exactly the limit", RawHttpService::answer(doneAnswer(kLimit)), kLimit - 6},
        {"one byte past it", RawHttpService::answer(doneAnswer(kLimit + 1)), 0},
        {"eight times past it, its length not declared",
         RawHttpService::rawBytes("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + doneAnswer(8 * kLimit)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.react("/get_result.php", c.answer);
        ::testing::internal::CaptureStderr();
        // With a file path the payload is streamed into that file.
        const RequestStatus status = client.updateRequestStatus("abc", payloadFile);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        if (c.keptBytes > 0) {
            // The returned payload holds only the first kPayloadShown bytes, while the file holds
            // all of it.
            EXPECT_EQ(status, (RequestStatus{"DONE", std::string(CloudClient::kPayloadShown, 'x')}));
            EXPECT_EQ(std::filesystem::file_size(payloadFile), c.keptBytes);
            EXPECT_EQ(errors, "");
        } else {
            EXPECT_EQ(status, RequestStatus{});
            // A refused answer leaves no file behind, not even a partial one.
            EXPECT_FALSE(std::filesystem::exists(payloadFile));
            EXPECT_THAT(errors, HasSubstr("Request failed: answer larger than the limit of 1048576 bytes"));
        }
        // Switching the same path to a short answer and polling again shows the client recovers
        // after a cut-off.
        service.react("/get_result.php", RawHttpService::answer("NEW>>"));
        EXPECT_EQ(client.updateRequestStatus("abc", payloadFile), (RequestStatus{"NEW", ""}));
    }
}

// Four threads make 500 ids each at the same time; all 2000 must be well-formed and distinct.
TEST(CloudClientIds, RequestIdsAreFreshFromEveryThread) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kPerThread; ++i) made[t].push_back(generateRequestId());
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::set<std::string> distinct;
    for (const auto& ids : made) {
        for (const std::string& id : ids) {
            EXPECT_TRUE(std::regex_match(id, kHex32)) << id;
            distinct.insert(id);
        }
    }
    // An equal count means no id repeated, within a thread or across threads.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(CloudClientFailures, UnreadableArchiveFailsBeforeAnythingIsSent) {
    RecordingServer server;
    TempDirectory dir;
    CloudClient client(server.url(), "token-1");
    // Both a missing file and a directory must fail with the same message.
    for (const std::string& path : {(dir / "missing.zip").string(), dir.path().string()}) {
        try {
            client.requestImplementation(path, "");
            ADD_FAILURE() << "no exception for " << path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Could not open file: " + path);
        }
    }
    // No request reached the server, so the archive is read before anything is sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST(CloudClientFailures, BadServiceAddressesAreRefused) {
    // Wrong or missing scheme, missing host, user info, a space, a query or a fragment are
    // refused, and so is plain http to each of these hosts; 127.example.com is a host name, not a
    // loopback address.
    for (const char* url : {"ftp://host", "127.0.0.1:80", "https://", "https://user@host", "https://host/a b",
                                   "https://host/?q=1", "https://host#top",
                                   // the token would cross the network unencrypted
                                   "http://build.example.com", "http://10.0.0.1:8080", "http://127.example.com"}) {
        EXPECT_THROW(CloudClient(url, "token-1"), std::runtime_error) << url;
    }
}

TEST(CloudClientFailures, ServiceAddressMayCarryAPath) {
    RecordingServer server;
    server.answerWith("OK");
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "/check_id.php"}, {"/", "/check_id.php"}, {"/api", "/api/check_id.php"}, {"/api/v1/", "/api/v1/check_id.php"},
    };
    for (const auto& [suffix, path] : cases) {
        // The path in the address is kept with or without a trailing slash, and the operation's
        // file name follows it after one slash.
        EXPECT_TRUE(CloudClient(server.url() + suffix, "token-1").checkID()) << suffix;
        EXPECT_EQ(server.requests().back().path, path);
    }
    // Upper-casing the scheme prefix still gives a working client.
    EXPECT_TRUE(CloudClient("HTTP" + server.url().substr(4), "token-1").checkID());
    // Plain http is accepted for localhost, IPv6 loopback and another 127.x address; only
    // construction is checked, nothing is sent to port 1.
    for (const char* local : {"http://localhost:1", "http://[::1]:1", "http://127.0.0.2"}) {
        EXPECT_NO_THROW(CloudClient(local, "token-1")) << local;
    }
}

// With the log at DEBUG, every answer and every failure is written, yet the token never is.
TEST(CloudClientFailures, NoAnswerFailsQuietlyAndTheTokenIsNeverWritten) {
    const std::string token = "s3cr3t-T0KEN-value";
    // Saved here and restored below, so later tests keep their log level.
    int savedThreshold = torvex::log.threshold();
    torvex::log.setThreshold(static_cast<int32_t>(LogLevel::DEBUG));
    TempDirectory dir;
    writeFile(dir / "request.zip", kArchiveBytes);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        RecordingServer server;
        server.answerWith("OK");
        EXPECT_TRUE(CloudClient(server.url(), token).checkID());
    }
    // A client at closedPort() fails every request, as the assertions below expect.
    CloudClient unreachable("http://127.0.0.1:" + std::to_string(closedPort()), token);
    EXPECT_FALSE(unreachable.checkID());
    // The upload fails, yet a well-formed id is still returned.
    std::string requestId = unreachable.requestImplementation((dir / "request.zip").string(), "");
    RequestStatus status = unreachable.updateRequestStatus(requestId);
    EXPECT_NO_THROW(unreachable.cancelImplementation(requestId));
    std::string logged = ::testing::internal::GetCapturedStdout();
    std::string errors = ::testing::internal::GetCapturedStderr();
    torvex::log.setThreshold(savedThreshold);

    EXPECT_TRUE(std::regex_match(requestId, kHex32));
    EXPECT_EQ(status, RequestStatus{});
    EXPECT_THAT(logged, HasSubstr("[DEBUG] Response code: 200\n"));
    EXPECT_THAT(logged, HasSubstr("[DEBUG] Response body: OK\n"));
    std::regex failure("Request failed: [^\n]+\n");
    // Four failures expected: check, upload, poll and cancel each write one Request failed line.
    EXPECT_EQ(std::distance(std::sregex_iterator(errors.begin(), errors.end(), failure), std::sregex_iterator()), 4)
        << errors;
    EXPECT_THAT(logged + errors, Not(HasSubstr(token)));
    // Both the raw and the URL-encoded token are searched, since the query carries the encoded
    // form.
    EXPECT_THAT(logged + errors, Not(HasSubstr(urlEncode(token))));
}

// Parameterized by scheme so that an https connection, whose handshake gets no answer, must time
// out as well as a plain one.
class CloudClientTimeouts : public ::testing::TestWithParam<const char*> {};

TEST_P(CloudClientTimeouts, SilentServiceFailsInsteadOfHanging) {
    SilentListener silent;
    std::string url = std::string(GetParam()) + "://127.0.0.1:" + std::to_string(silent.port());
    // All three timeouts at 300 ms so failures come quickly; the 60-second waits below only guard
    // against a hang.
    CloudTimeouts quick{std::chrono::milliseconds(300), std::chrono::milliseconds(300), std::chrono::milliseconds(300)};
    CloudClient client(url, "token-1", quick);

    ::testing::internal::CaptureStderr();
    // Run on another thread so a hang shows up as a future that is not ready instead of blocking
    // the test.
    auto checked = std::async(std::launch::async, [&] { return client.checkID(); });
    ASSERT_EQ(checked.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto polled = std::async(std::launch::async, [&] { return client.updateRequestStatus("abc"); });
    ASSERT_EQ(polled.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(checked.get());
    EXPECT_EQ(polled.get(), RequestStatus{});
    EXPECT_THAT(errors, HasSubstr("Request failed: "));
}

INSTANTIATE_TEST_SUITE_P(Schemes, CloudClientTimeouts, ::testing::Values("http", "https"));

// A redirect would carry the token to wherever it points.
TEST(CloudClientRequests, RedirectsAreNotFollowed) {
    RecordingServer elsewhere;
    elsewhere.answerWith("OK");
    RawHttpService service;
    // Answers with a 302 that points at a second server; the check fails and that server receives
    // nothing.
    service.react("/check_id.php", RawHttpService::rawBytes("HTTP/1.1 302 Found\r\nLocation: " + elsewhere.url() +
                                                            "/check_id.php\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_FALSE(CloudClient(service.url(), "token-1").checkID());
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(CloudClientInterrupt, InterruptEndsAWaitingRequestAndTheNextOneWorks) {
    SilentListener silent;
    // Long timeouts, so only interrupt() can end the poll within the 60-second wait.
    CloudTimeouts patient{std::chrono::seconds(10), std::chrono::seconds(600), std::chrono::seconds(600)};
    CloudClient client("http://127.0.0.1:" + std::to_string(silent.port()), "token-1", patient);

    ::testing::internal::CaptureStderr();
    auto polled = std::async(std::launch::async, [&] { return client.updateRequestStatus("abc"); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits until request bytes arrive so interrupt() meets a request already waiting for its
    // answer, not one still connecting.
    while (silent.bytesReceived() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(silent.bytesReceived(), 0u) << "the poll never reached the service";
    client.interrupt();
    ASSERT_EQ(polled.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(polled.get(), RequestStatus{});

    RecordingServer server;
    server.answerWith("OK");
    CloudClient idle(server.url(), "token-1");
    // An interrupt with no request in flight must not spoil the next request.
    idle.interrupt();
    EXPECT_TRUE(idle.checkID());
}

}  // namespace
