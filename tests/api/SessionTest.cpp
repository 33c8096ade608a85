/*
 * Covers a board session's lifecycle: listing attached simulated bridges, the codes and messages
 * of refused opens, and closing and reopening. It also checks that closing releases stale handles,
 * threads, files and pending reads. Tests on the Sessions fixture attach their own boards to a
 * simulator that is reset before and after each test. Tests on BoardSession use the fixture's open
 * handle `board` for kSerial. Leak checks count threads and open files after a warm-up open and
 * compare the counts after the last close.
 */
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <utility>

#include "BoardSession.h"
#include "support/ProcessResources.h"
#include "support/WaitFor.h"

namespace torvex::test {
namespace {

// Tests that plug boards in themselves.
class Sessions : public ::testing::Test {
protected:
    // Resetting on both sides keeps boards attached by one test out of the next.
    void SetUp() override { tvsim_reset(); }
    void TearDown() override { tvsim_reset(); }

    static std::string devices() {
        return fetchText([](char* dst, int len) { return tv_list_devices(dst, len); });
    }
    // Plugs a board in and opens and closes it once: the first threads of a
    // process may start helpers of their own (a sanitizer's), which must not
    // count as left behind.
    static void attachAndWarmUp(const char* serial) {
        ASSERT_EQ(tvsim_attach(serial), TVSIM_OK);
        void* board = tv_open(serial);
        ASSERT_NE(board, nullptr) << lastError();
        ASSERT_EQ(tv_close(board), TV_OK);
    }
    static double openStat(const char* serial) {
        double open = -1;
        // Starts at −1, so a failed lookup never passes as 0 (closed).
        EXPECT_EQ(tvsim_get_stat(serial, "open", &open), TVSIM_OK);
        return open;
    }
};

TEST_F(Sessions, ListShowsTheConnectedBridgesInDriverOrder) {
    // An empty list still needs one byte for its terminator; a null buffer with length 0 only
    // reports that size.
    EXPECT_EQ(tv_list_devices(nullptr, 0), 1);
    EXPECT_EQ(devices(), "");

    ASSERT_EQ(tvsim_attach("TVB2"), TVSIM_OK);
    ASSERT_EQ(tvsim_attach("TVA1"), TVSIM_OK);
    // Listed in the order the driver reports them, here the order of attachment, not sorted.
    EXPECT_EQ(devices(), "TVB2\nTVA1\n");

    char dst[10];
    std::memset(dst, '#', sizeof dst);
    // "TVB2\nTVA1\n" is 10 characters plus a terminator, so 11 bytes are needed and a 10-byte
    // buffer is refused whole.
    EXPECT_EQ(tv_list_devices(dst, 10), 11);  // one byte short: nothing written
    EXPECT_EQ(dst[0], '#');
}

TEST_F(BoardSession, OpenFailuresReturnNullWithTheirCodes) {
    ASSERT_EQ(tvsim_attach("TVREFUSE"), TVSIM_OK);
    // Makes opens of TVREFUSE fail with status 17, which the message below must quote.
    ASSERT_EQ(tvsim_refuse_open("TVREFUSE", 17), TVSIM_OK);
    const std::string busy = " is present but could not be opened (FT_STATUS ";
    const std::string hint = "); another process, such as Torvex Studio, may already have it open";
    struct Case {
        const char* serial;
        int code;
        std::string message;
    };
    // Codes: −3 for an empty serial, −4 for no exact match, −6 for a board that is present but
    // cannot be opened.
    const Case cases[] = {
        {nullptr, -3, "serial number is empty"},
        {"", -3, "serial number is empty"},
        {"tvtest01", -4, "no connected device with serial tvtest01"},  // differs only in case
        {"TVTEST0", -4, "no connected device with serial TVTEST0"},
        {"TVREFUSE", -6, "device TVREFUSE" + busy + "17" + hint},
        // This test holds it open: said so, not blamed on another process.
        {kSerial, -6,
         std::string("device ") + kSerial +
             " is already open in this process; close that handle first (a board is open through one handle at a "
             "time)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial ? c.serial : "NULL");
        EXPECT_EQ(tv_open(c.serial), nullptr);
        EXPECT_EQ(tv_last_error_code(), c.code);
        EXPECT_EQ(lastError(), c.message);
    }

    // Status 0 lifts the refusal, and the same serial then opens.
    ASSERT_EQ(tvsim_refuse_open("TVREFUSE", 0), TVSIM_OK);
    void* accepted = tv_open("TVREFUSE");
    EXPECT_NE(accepted, nullptr) << lastError();
    EXPECT_EQ(tv_close(accepted), TV_OK);
}

TEST_F(BoardSession, ClosingReleasesTheBridge) {
    EXPECT_EQ(fetchText([&](char* dst, int len) { return tv_device_id(board, dst, len); }), kSerial);
    EXPECT_EQ(stat("open"), 1);

    // The value stays in `board` but no longer names a session, as the next call shows.
    EXPECT_EQ(tv_close(board), TV_OK);
    EXPECT_EQ(stat("open"), 0);
    EXPECT_EQ(tv_device_id(board, nullptr, 0), TV_E_INVALID_HANDLE);
    EXPECT_EQ(lastError(), "invalid device handle");

    board = tv_open(kSerial);  // the bridge is free again
    EXPECT_NE(board, nullptr) << lastError();
}

TEST_F(Sessions, ClosingAStreamingSessionStopsItsThreads) {
    attachAndWarmUp("TVSTREAM");
    // Counted after the warm-up, so helper threads it started are already included.
    const size_t threadsBefore = threadCount();
    const size_t filesBefore = openFileCount();
    void* board = tv_open("TVSTREAM");
    ASSERT_NE(board, nullptr) << lastError();
    ASSERT_EQ(tv_load_project(board, TORVEX_PROGRAM_PROJECT), TV_OK) << lastError();
    // Polls until the loaded project reports state 2 before the read list is set and the board
    // started.
    ASSERT_TRUE(waitFor([&] {
        int state = 0;
        tv_get_state(board, &state, nullptr, nullptr);
        return state == 2;
    }));
    const std::string names = packNames({"vsource", "vout"});
    ASSERT_EQ(tv_set_read_list(board, names.data(), 2, 0), TV_OK) << lastError();
    ASSERT_EQ(tv_start(board), TV_OK);
    double values[2];
    uint64_t count = 0;
    // Both values must have been read with a count past 10, so streaming is under way when close
    // is called.
    ASSERT_TRUE(waitFor([&] { return tv_read_sample(board, values, 2, nullptr, &count) == 2 && count > 10; }));

    EXPECT_EQ(tv_close(board), TV_OK);
    // Close must join every thread and release every file the session opened, and the simulator
    // must see the bridge closed.
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(openFileCount(), filesBefore);
    EXPECT_EQ(openStat("TVSTREAM"), 0);
}

TEST_F(Sessions, OpeningAndClosingRepeatedlyLeavesNothingBehind) {
    attachAndWarmUp("TVCYCLE");
    const size_t threadsBefore = threadCount();
    const size_t filesBefore = openFileCount();
    // 100 cycles make any per-open leak of a thread or file descriptor show in the totals.
    for (int i = 0; i < 100; ++i) {
        void* board = tv_open("TVCYCLE");
        ASSERT_NE(board, nullptr) << "cycle " << i << ": " << lastError();
        // Checked only on the first cycle; after that only the net count after close matters.
        if (i == 0) {
            EXPECT_EQ(threadCount(), threadsBefore + 3);  // write, read and parse thread
        }
        ASSERT_EQ(tv_close(board), TV_OK);
    }
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(openFileCount(), filesBefore);
    EXPECT_EQ(openStat("TVCYCLE"), 0);
}

TEST_F(Sessions, AClosedHandleNeverReachesALaterBoard) {
    attachAndWarmUp("TVSTALE");
    std::set<void*> closed;
    for (int i = 0; i < 50; ++i) {
        void* board = tv_open("TVSTALE");
        ASSERT_NE(board, nullptr) << lastError();
        // set::insert reports false for a value already present, so every open must yield a handle
        // never given out before.
        ASSERT_TRUE(closed.insert(board).second) << "handle given out again in cycle " << i;
        ASSERT_EQ(tv_close(board), 0);
    }
    void* current = tv_open("TVSTALE");
    ASSERT_NE(current, nullptr) << lastError();
    ASSERT_EQ(closed.count(current), 0u);

    // Each call, tv_close included, must refuse a stale handle with −2 instead of acting on the
    // board opened since.
    const std::pair<const char*, std::function<int(void*)>> calls[] = {
        {"tv_device_id", [](void* h) { return tv_device_id(h, nullptr, 0); }},
        {"tv_load_project", [](void* h) { return tv_load_project(h, TORVEX_PROGRAM_PROJECT); }},
        {"tv_start", [](void* h) { return tv_start(h); }},
        {"tv_close", [](void* h) { return tv_close(h); }},
    };
    for (void* stale : closed) {
        for (const auto& [name, call] : calls) {
            ASSERT_EQ(call(stale), -2) << name;
            EXPECT_EQ(lastError(), "invalid device handle");
        }
    }
    // The live handle still works after all the stale calls.
    EXPECT_EQ(fetchText([&](char* dst, int len) { return tv_device_id(current, dst, len); }), "TVSTALE");
    EXPECT_EQ(tv_close(current), 0);
}

TEST_F(BoardSession, ClosingFailsTheReadsStillWaiting) {
    bootProgram();
    // Every answer is dropped, so a synchronous read can end only by its 600 s timeout or by
    // close.
    setFault("drop_rate", 1);  // no answer ever comes back
    struct Outcome {
        int code;
        std::string message;
    };
    auto read = [this] {
        double value = 0;
        const int code = tv_read_signal_sync(board, "vout", 600.0, &value);
        return Outcome{code, lastError()};
    };
    // The first read runs on its own thread; completed turning 0 shows its request is outstanding
    // before more reads are queued.
    std::future<Outcome> first = std::async(std::launch::async, read);
    ASSERT_TRUE(waitFor([&] {
        int completed = 1;
        tv_write_completed(board, &completed);
        return completed == 0;
    }));
    std::vector<std::future<Outcome>> queued;
    // Three more reads start behind the first; how far each gets before close depends on
    // scheduling.
    for (int i = 0; i < 3; ++i) queued.push_back(std::async(std::launch::async, read));

    ASSERT_EQ(tv_close(board), 0);
    // 20 s is far below the 600 s timeout, so a ready future proves that close ended the read.
    ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const Outcome outcome = first.get();
    EXPECT_EQ(outcome.code, -1);
    EXPECT_EQ(outcome.message, "board closed");
    for (std::future<Outcome>& later : queued) {
        ASSERT_EQ(later.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const Outcome result = later.get();
        // Queued behind the first, or too late to find the handle.
        EXPECT_TRUE((result.code == -1 && result.message == "board closed") ||
                    (result.code == -2 && result.message == "invalid device handle"))
            << result.code << " " << result.message;
    }
    // The handle is already closed; clearing it keeps later code from using it.
    board = nullptr;
    // Polled, because the simulator's open count may drop only after tv_close has returned.
    EXPECT_TRUE(waitFor([&] { return stat("open") == 0; }));
}

}  // namespace
}  // namespace torvex::test
