#include <cstring>

#include "BoardSession.h"
#include "support/ProcessResources.h"
#include "support/WaitFor.h"

namespace torvex::test {
namespace {

// Tests that plug boards in themselves.
class Sessions : public ::testing::Test {
protected:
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
        EXPECT_EQ(tvsim_get_stat(serial, "open", &open), TVSIM_OK);
        return open;
    }
};

TEST_F(Sessions, ListShowsTheConnectedBridgesInDriverOrder) {
    EXPECT_EQ(tv_list_devices(nullptr, 0), 1);
    EXPECT_EQ(devices(), "");

    ASSERT_EQ(tvsim_attach("TVB2"), TVSIM_OK);
    ASSERT_EQ(tvsim_attach("TVA1"), TVSIM_OK);
    EXPECT_EQ(devices(), "TVB2\nTVA1\n");

    char dst[10];
    std::memset(dst, '#', sizeof dst);
    EXPECT_EQ(tv_list_devices(dst, 10), 11);  // one byte short: nothing written
    EXPECT_EQ(dst[0], '#');
}

TEST_F(BoardSession, OpenFailuresReturnNullWithTheirCodes) {
    ASSERT_EQ(tvsim_attach("TVREFUSE"), TVSIM_OK);
    ASSERT_EQ(tvsim_refuse_open("TVREFUSE", 17), TVSIM_OK);
    const std::string busy = " is present but could not be opened (FT_STATUS ";
    const std::string hint = "); another process, such as Torvex Studio, may already have it open";
    struct Case {
        const char* serial;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {nullptr, TV_E_INVALID_ARGUMENT, "serial number is empty"},
        {"", TV_E_INVALID_ARGUMENT, "serial number is empty"},
        {"tvtest01", TV_E_NOT_FOUND, "no connected device with serial tvtest01"},  // differs only in case
        {"TVTEST0", TV_E_NOT_FOUND, "no connected device with serial TVTEST0"},
        {"TVREFUSE", TV_E_BUSY, "device TVREFUSE" + busy + "17" + hint},
        {kSerial, TV_E_BUSY, std::string("device ") + kSerial + busy + "3" + hint},  // this test holds it open
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial ? c.serial : "NULL");
        EXPECT_EQ(tv_open(c.serial), nullptr);
        EXPECT_EQ(tv_last_error_code(), c.code);
        EXPECT_EQ(lastError(), c.message);
    }

    ASSERT_EQ(tvsim_refuse_open("TVREFUSE", 0), TVSIM_OK);
    void* accepted = tv_open("TVREFUSE");
    EXPECT_NE(accepted, nullptr) << lastError();
    EXPECT_EQ(tv_close(accepted), TV_OK);
}

TEST_F(BoardSession, ClosingReleasesTheBridge) {
    EXPECT_EQ(fetchText([&](char* dst, int len) { return tv_device_id(board, dst, len); }), kSerial);
    EXPECT_EQ(stat("open"), 1);

    EXPECT_EQ(tv_close(board), TV_OK);
    EXPECT_EQ(stat("open"), 0);
    EXPECT_EQ(tv_device_id(board, nullptr, 0), TV_E_INVALID_HANDLE);
    EXPECT_EQ(lastError(), "invalid device handle");

    board = tv_open(kSerial);  // the bridge is free again
    EXPECT_NE(board, nullptr) << lastError();
}

TEST_F(Sessions, ClosingAStreamingSessionStopsItsThreads) {
    attachAndWarmUp("TVSTREAM");
    const size_t threadsBefore = threadCount();
    const size_t filesBefore = openFileCount();
    void* board = tv_open("TVSTREAM");
    ASSERT_NE(board, nullptr) << lastError();
    ASSERT_EQ(tv_load_project(board, TORVEX_DEMO_PROJECT), TV_OK) << lastError();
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
    ASSERT_TRUE(waitFor([&] { return tv_read_sample(board, values, 2, nullptr, &count) == 2 && count > 10; }));

    EXPECT_EQ(tv_close(board), TV_OK);
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(openFileCount(), filesBefore);
    EXPECT_EQ(openStat("TVSTREAM"), 0);
}

TEST_F(Sessions, OpeningAndClosingRepeatedlyLeavesNothingBehind) {
    attachAndWarmUp("TVCYCLE");
    const size_t threadsBefore = threadCount();
    const size_t filesBefore = openFileCount();
    for (int i = 0; i < 100; ++i) {
        void* board = tv_open("TVCYCLE");
        ASSERT_NE(board, nullptr) << "cycle " << i << ": " << lastError();
        if (i == 0) {
            EXPECT_EQ(threadCount(), threadsBefore + 3);  // write, read and parse thread
        }
        ASSERT_EQ(tv_close(board), TV_OK);
    }
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(openFileCount(), filesBefore);
    EXPECT_EQ(openStat("TVCYCLE"), 0);
}

}  // namespace
}  // namespace torvex::test
