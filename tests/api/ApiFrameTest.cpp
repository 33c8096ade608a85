/*
 * Tests the C API frame: the per-thread last error, the needed-length convention for copying text
 * out, joining lists, and turning exceptions into codes. It also checks that handle-taking calls
 * reject foreign or null handles before checking their arguments. The HandleKinds fixture attaches
 * a simulated device, opens a session on it and opens a build job. The tests then cross the two
 * handles to check that each registry recognises only its own kind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "api/CallFrame.h"
#include "support/TempDirectory.h"
#include "torvexpy.h"
#include "torvexsim/tvsim.h"

using namespace torvex;
using namespace torvex::api;
using torvex::test::TempDirectory;

namespace {

// The first call, with no buffer, returns the size including the NUL. For "invalid device handle"
// (21 chars) that is 22. The second call fills the string, and the resize drops the trailing NUL.
std::string lastError() {
    int needed = tv_last_error(nullptr, 0);
    std::string text(static_cast<size_t>(needed), '\0');
    EXPECT_EQ(tv_last_error(text.data(), needed), needed);
    text.resize(static_cast<size_t>(needed) - 1);
    return text;
}

// Runs `body` on a fresh thread, so that the thread-local last error starts empty.
template <class Body>
void onFreshThread(Body&& body) {
    // Joining before returning keeps the thread's expectations inside the running test.
    std::thread thread(std::forward<Body>(body));
    thread.join();
}

TEST(ApiFrame, TrivialFunctions) {
    EXPECT_EQ(tv_api_version(), 1);
    EXPECT_EQ(tv_max_read_list(), 14);
    onFreshThread([] {
        // Even an empty error needs 1 byte, for its NUL.
        EXPECT_EQ(tv_last_error(nullptr, 0), 1);
        EXPECT_EQ(tv_last_error_code(), TV_OK);
        char dst[4] = {'x', 'x', 'x', 'x'};
        // Only the NUL is written; the bytes after it keep their 'x'.
        EXPECT_EQ(tv_last_error(dst, sizeof dst), 1);
        EXPECT_EQ(dst[0], '\0');
        EXPECT_EQ(dst[1], 'x');
    });
}

TEST(ApiFrame, LastErrorSurvivesSuccessAndStaysOnItsThread) {
    onFreshThread([] {
        EXPECT_EQ(tv_open(""), nullptr);
        EXPECT_EQ(tv_last_error_code(), TV_E_INVALID_ARGUMENT);
        EXPECT_EQ(tv_api_version(), 1);          // a success changes nothing
        EXPECT_EQ(tv_close(nullptr), TV_E_INVALID_HANDLE);        // a later failure replaces it
        EXPECT_EQ(lastError(), "invalid device handle");

        // A nested fresh thread sees no error, although its parent thread has one.
        onFreshThread([] {
            EXPECT_EQ(tv_last_error_code(), TV_OK);
            EXPECT_EQ(lastError(), "");
            EXPECT_EQ(tv_build_start(nullptr), TV_E_INVALID_HANDLE);
        });
        // The other thread's failure is invisible here.
        EXPECT_EQ(tv_last_error_code(), TV_E_INVALID_HANDLE);
        EXPECT_EQ(lastError(), "invalid device handle");
    });
}

TEST(ApiFrame, NeededLengthNeverTruncates) {
    const std::string text = "serial-1234";
    const int needed = static_cast<int>(text.size()) + 1;
    char dst[32];

    std::memset(dst, '#', sizeof dst);
    // needed is 12, so an 11-byte buffer gets nothing written, yet the call still reports 12.
    EXPECT_EQ(copyText(text, dst, needed - 1), needed);  // one byte short: untouched
    EXPECT_EQ(dst[0], '#');
    // A null buffer just asks for the size, whatever length is passed.
    EXPECT_EQ(copyText(text, nullptr, 100), needed);
    EXPECT_EQ(copyText(text, dst, needed), needed);
    EXPECT_STREQ(dst, text.c_str());
    EXPECT_EQ(dst[needed], '#');  // nothing past the NUL
    // Even an empty text needs 1 byte.
    EXPECT_EQ(copyText("", dst, 0), 1);
}

TEST(ApiFrame, ListTextEndsEveryItemWithALineFeed) {
    // An empty list gives no line feed at all, while an empty item still gets its own.
    EXPECT_EQ(joinList({}), "");
    EXPECT_EQ(joinList({"a"}), "a\n");
    EXPECT_EQ(joinList({"a", "", "b"}), "a\n\nb\n");
}

TEST(ApiFrame, ExceptionsBecomeCodes) {
    onFreshThread([] {
        // A std exception's message becomes the error text. An Error keeps its status, mapped to a
        // code. Anything else becomes TV_E_FAILED with "unknown error", and handle-returning calls
        // give nullptr.
        EXPECT_EQ(guarded([]() -> int { throw std::runtime_error("disk on fire"); }), TV_E_FAILED);
        EXPECT_EQ(lastError(), "disk on fire");
        EXPECT_EQ(guarded([]() -> int { throw Error(Status::NotFound, "unknown signal: x"); }), TV_E_NOT_FOUND);
        EXPECT_EQ(lastError(), "unknown signal: x");
        EXPECT_EQ(tv_last_error_code(), TV_E_NOT_FOUND);
        EXPECT_EQ(guarded([]() -> int { throw 42; }), TV_E_FAILED);
        EXPECT_EQ(lastError(), "unknown error");
        EXPECT_EQ(guardedHandle([]() -> void* { throw std::bad_alloc(); }), nullptr);
        EXPECT_EQ(tv_last_error_code(), TV_E_FAILED);
    });
}

// Every handle-taking function checks its handle against the registry of its
// own kind before anything else.
class HandleKinds : public ::testing::Test {
protected:
    // Resetting the simulator first leaves no device from an earlier test. Attaching TV0001 lets
    // tv_open find it.
    void SetUp() override {
        tvsim_reset();
        ASSERT_EQ(tvsim_attach("TV0001"), TVSIM_OK);
        session_ = tv_open("TV0001");
        ASSERT_NE(session_, nullptr);
        // A build job of a one-sheet project; nothing is sent before a start.
        project_.write("circuit/main.yml", "widgets: []\n");
        build_ = tv_build_open(project_.path().c_str(), "token", nullptr, "http://127.0.0.1:1");
        ASSERT_NE(build_, nullptr) << lastError();
    }
    // The handles may be nullptr here after ClosingTwiceFailsTheSecondTime; those close results
    // are ignored.
    void TearDown() override {
        tv_close(session_);
        tv_build_close(build_);
        tvsim_reset();
    }

    static void expectDeviceFunctionsRefuse(void* handle) {
        char buf[8];
        int i = 0;
        double d = 0;
        uint64_t n = 0;
        // Every buffer and out-parameter is valid, so the handle alone can cause the failure. All
        // calls run before any check.
        const int results[] = {
            tv_device_id(handle, buf, 8),        tv_load_binary(handle, "a", "b"),
            tv_load_project(handle, "p"),        tv_list_signals(handle, buf, 8),
            tv_start(handle),                    tv_stop(handle),
            tv_pause(handle),                    tv_resume(handle),
            tv_set_execution_index(handle, 0),   tv_get_state(handle, &i, &d, &d),
            tv_write_signal(handle, "s", 1.0),   tv_write_raw_signal(handle, "s", 1),
            tv_write_completed(handle, &i),      tv_read_signal(handle, "s", &d),
            tv_read_signal_sync(handle, "s", 1.0, &d), tv_set_read_list(handle, "s", 1, 0),
            tv_get_read_list(handle, buf, 8),    tv_read_sample(handle, &d, 1, &d, &n),
        };
        // lastError() reflects only the final call. That suffices because every call here sets the
        // same text.
        for (int result : results) {
            EXPECT_EQ(result, TV_E_INVALID_HANDLE);
            EXPECT_EQ(lastError(), "invalid device handle");
        }
    }

    static void expectBuildFunctionsRefuse(void* handle) {
        int i = 0;
        double d = 0;
        char buf[8];
        const int results[] = {
            tv_build_start(handle),  tv_build_update(handle, &i, &d, buf, 8), tv_build_status(handle, &i, &d, buf, 8),
            tv_build_cancel(handle),
        };
        for (int result : results) {
            EXPECT_EQ(result, TV_E_INVALID_HANDLE);
            EXPECT_EQ(lastError(), "invalid build handle");
        }
    }

    void* session_ = nullptr;
    TempDirectory project_;
    void* build_ = nullptr;
};

TEST_F(HandleKinds, CrossedAndNullHandlesAreRefused) {
    expectDeviceFunctionsRefuse(build_);
    expectDeviceFunctionsRefuse(nullptr);
    expectBuildFunctionsRefuse(session_);
    expectBuildFunctionsRefuse(nullptr);
    // The close functions check the handle kind too: a build handle cannot be closed as a device,
    // nor a session as a build.
    EXPECT_EQ(tv_close(build_), TV_E_INVALID_HANDLE);
    EXPECT_EQ(tv_build_close(session_), TV_E_INVALID_HANDLE);
}

TEST_F(HandleKinds, DeviceIdUsesTheNeededLengthConvention) {
    char dst[7];
    std::memset(dst, '#', sizeof dst);
    // "TV0001" needs 7 bytes. With 6 the buffer stays untouched, and the return value still tells
    // the needed size.
    EXPECT_EQ(tv_device_id(session_, dst, 6), 7);
    EXPECT_EQ(dst[0], '#');
    EXPECT_EQ(tv_device_id(session_, dst, 7), 7);
    EXPECT_STREQ(dst, "TV0001");
}

TEST_F(HandleKinds, ClosingTwiceFailsTheSecondTime) {
    void* device = session_;
    void* build = build_;
    EXPECT_EQ(tv_close(device), TV_OK);
    // After a successful close, the handle is no longer registered, so the second close fails.
    EXPECT_EQ(tv_close(device), TV_E_INVALID_HANDLE);
    EXPECT_EQ(lastError(), "invalid device handle");
    EXPECT_EQ(tv_device_id(device, nullptr, 0), TV_E_INVALID_HANDLE);
    EXPECT_EQ(tv_build_close(build), TV_OK);
    EXPECT_EQ(tv_build_close(build), TV_E_INVALID_HANDLE);
    EXPECT_EQ(lastError(), "invalid build handle");
    // Cleared so that TearDown does not try to close them again.
    session_ = nullptr;
    build_ = nullptr;
}

TEST_F(HandleKinds, ArgumentsAreCheckedAfterTheHandle) {
    struct Case {
        int result;
        int code;
        const char* message;
    };
    double d = 0;
    // The calls run in list order on a valid session, so each failure comes from argument checking
    // alone.
    const Case cases[] = {
        {tv_load_binary(session_, nullptr, "i"), TV_E_INVALID_ARGUMENT, "binary_path and interface_path are required"},
        {tv_load_binary(session_, "b", nullptr), TV_E_INVALID_ARGUMENT, "binary_path and interface_path are required"},
        {tv_load_project(session_, nullptr), TV_E_INVALID_ARGUMENT, "project_dir is required"},
        {tv_set_execution_index(session_, 8), TV_E_INVALID_ARGUMENT, "execution index must be 0..7"},
        {tv_set_execution_index(session_, -1), TV_E_INVALID_ARGUMENT, "execution index must be 0..7"},
        {tv_write_signal(session_, nullptr, 1.0), TV_E_INVALID_ARGUMENT, "signal name is required"},
        {tv_write_raw_signal(session_, nullptr, 1), TV_E_INVALID_ARGUMENT, "signal name is required"},
        {tv_write_completed(session_, nullptr), TV_E_INVALID_ARGUMENT, "completed is required"},
        {tv_read_signal(session_, "x", nullptr), TV_E_INVALID_ARGUMENT, "name and value are required"},
        {tv_read_signal_sync(session_, nullptr, 1.0, &d), TV_E_INVALID_ARGUMENT, "name and value are required"},
        {tv_set_read_list(session_, "", 15, 0), TV_E_INVALID_ARGUMENT, "read list holds at most 14 signals"},
        {tv_set_read_list(session_, "", -1, 0), TV_E_INVALID_ARGUMENT, "read list holds at most 14 signals"},
        {tv_set_read_list(session_, "", 0, 16), TV_E_INVALID_ARGUMENT, "sampling index must be 0..15"},
        {tv_read_sample(session_, nullptr, 1, nullptr, nullptr), TV_E_INVALID_ARGUMENT, "values buffer is required"},
        {tv_read_sample(session_, &d, -1, nullptr, nullptr), TV_E_INVALID_ARGUMENT, "values buffer is required"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.code) << c.message;
    }
    // Each call above overwrote the last error; check the texts one by one.
    EXPECT_EQ(tv_read_sample(session_, &d, -1, nullptr, nullptr), TV_E_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), "values buffer is required");
    EXPECT_EQ(tv_build_open(nullptr, "token", nullptr, nullptr), nullptr);
    EXPECT_EQ(lastError(), "project_dir and token are required");
    // An empty token is refused like a null one.
    EXPECT_EQ(tv_build_open("dir", "", nullptr, nullptr), nullptr);
    EXPECT_EQ(tv_last_error_code(), TV_E_INVALID_ARGUMENT);
    EXPECT_EQ(tv_open(nullptr), nullptr);
    // A null serial is reported with the same text as an empty one.
    EXPECT_EQ(lastError(), "serial number is empty");
}

}  // namespace
