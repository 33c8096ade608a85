// A session over a board that goes away, and a session used carelessly: every
// call must come back with a code, never hang or crash, and close must work.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "BoardSession.h"
#include "support/StdoutCapture.h"
#include "support/WaitFor.h"

namespace torvex::test {
namespace {

constexpr int kLibraryLogLevel = 4;  // ERROR, the level the library starts with

// The library's log on standard output, from WARNING up.
class LibraryLog : public StdoutCapture {
public:
    LibraryLog() { tv_set_log_level(3); }
    ~LibraryLog() { tv_set_log_level(kLibraryLogLevel); }
};

class Unplugged : public BoardSession {
protected:
    // The first write after the unplug may still be queued before any driver
    // call has noticed; from then on every write fails.
    bool waitForWritesToFail() {
        return waitFor([&] { return tv_write_signal(board, "setpoint", 1.0) == TV_E_FAILED; });
    }

    // Every device call once more on a session whose board is gone: they must
    // all return. Codes other than 0 and -1 would mean the handle or the
    // arguments were taken for wrong.
    void expectCallsReturn() {
        double value = 0;
        int state = -1;
        uint64_t count = 0;
        double values[14];
        const int results[] = {
            tv_write_signal(board, "setpoint", 1.0),
            tv_write_raw_signal(board, "duty", 7),
            tv_read_signal_sync(board, "vout", 0.2, &value),
            tv_start(board),
            tv_pause(board),
            tv_resume(board),
            tv_stop(board),
            tv_set_execution_index(board, 3),
            tv_set_read_list(board, packNames({"vout"}).data(), 1, 2),
            tv_get_state(board, &state, &value, &value),
        };
        for (int result : results) {
            EXPECT_TRUE(result == TV_OK || result == TV_E_FAILED) << result << " " << lastError();
        }
        // The cache still serves the last list it had.
        const std::string list = readList();
        EXPECT_EQ(tv_read_sample(board, values, 14, &value, &count), std::count(list.begin(), list.end(), '\n'));
        EXPECT_EQ(tv_device_id(board, nullptr, 0), static_cast<int>(std::strlen(kSerial)) + 1);
    }

    // The board is plugged in again: a fresh session on it works.
    void expectReplugWorks() {
        EXPECT_EQ(tv_close(board), TV_OK);
        board = nullptr;
        ASSERT_EQ(tvsim_attach(kSerial), TVSIM_OK);
        board = tv_open(kSerial);
        ASSERT_NE(board, nullptr) << lastError();
        bootProgram();
    }
};

TEST_F(Unplugged, WhileStreaming) {
    bootProgram();
    ASSERT_EQ(setReadList({"vsource", "vout"}, 3), 0);
    ASSERT_EQ(tv_start(board), TV_OK);
    ASSERT_TRUE(waitForSamples(0, 10));

    LibraryLog log;
    ASSERT_EQ(tvsim_detach(kSerial), TVSIM_OK);
    double value = 0;
    EXPECT_EQ(tv_read_signal_sync(board, "vout", 0.2, &value), TV_E_FAILED);  // nobody answers
    ASSERT_TRUE(waitForWritesToFail());
    EXPECT_EQ(lastError(), "board disconnected");

    // Everything that would send the board something fails and says why,
    // however often it is tried.
    const std::pair<const char*, std::function<int()>> sends[] = {
        {"tv_write_signal", [&] { return tv_write_signal(board, "setpoint", 2.0); }},
        {"tv_write_raw_signal", [&] { return tv_write_raw_signal(board, "duty", 7); }},
        {"tv_read_signal_sync", [&] { return tv_read_signal_sync(board, "vout", 5.0, &value); }},
        {"tv_set_read_list", [&] { return setReadList({"vout"}); }},
        {"tv_set_execution_index", [&] { return tv_set_execution_index(board, 2); }},
        {"tv_pause", [&] { return tv_pause(board); }},
        {"tv_start", [&] { return tv_start(board); }},
        {"tv_load_project", [&] { return tv_load_project(board, TORVEX_PROGRAM_PROJECT); }},
    };
    for (int round = 0; round < 50; ++round) {
        for (const auto& [call, send] : sends) {
            EXPECT_EQ(send(), TV_E_FAILED) << call;
            EXPECT_EQ(lastError(), "board disconnected") << call;
        }
    }
    expectCallsReturn();
    // The unplug is logged once, not once per write the board never took.
    const std::vector<std::string> lines = log.lines();
    const size_t logLines = linesContaining(lines, "[ERROR]").size() + linesContaining(lines, "[WARNING]").size();
    EXPECT_EQ(linesContaining(lines, "[ERROR] FT601 TVTEST01 disconnected:").size(), 1u) << log.text();
    EXPECT_LE(logLines, 3u) << log.text();
    expectReplugWorks();
}

TEST_F(Unplugged, WhileBooting) {
    // A long image keeps the boot going while the board goes away.
    std::string image = "TVXSIM1\n";
    while (image.size() < (4u << 20)) image += "# padding line that the board skips\n";
    image += "copy 0x0102 0x0101\n";
    ASSERT_EQ(load(image, controlSignals() + std::vector<SignalEntry>{{"setpoint", "Voltage", 0x0101},
                                                                   {"vout", "Voltage", kVout},
                                                                   {"duty", "DutyCycle", 0x0104}}),
              0)
        << lastError();
    ASSERT_EQ(tvsim_detach(kSerial), TVSIM_OK);
    ASSERT_TRUE(waitForWritesToFail());
    EXPECT_EQ(lastError(), "board disconnected");
    expectCallsReturn();
    double progress = -1;
    EXPECT_EQ(tv_get_state(board, nullptr, &progress, nullptr), TV_OK);
    EXPECT_TRUE(progress >= 0 && progress <= 1) << progress;
    expectReplugWorks();
}

TEST_F(BoardSession, NegativeLengthsAreNeverWrittenThrough) {
    bootProgram();
    ASSERT_EQ(setReadList({"vout"}), 0);
    char guard[4];
    std::memset(guard, '#', sizeof guard);
    const int results[] = {
        tv_device_id(board, guard, -1),    tv_list_signals(board, guard, -5),
        tv_get_read_list(board, guard, -1), tv_list_devices(guard, -1),
        tv_last_error(guard, -1),
    };
    for (int result : results) EXPECT_GT(result, 0);  // the needed length, nothing copied
    EXPECT_EQ(std::string(guard, sizeof guard), "####");

    double value = 0;
    EXPECT_EQ(tv_read_sample(board, &value, -7, nullptr, nullptr), TV_E_INVALID_ARGUMENT);
    EXPECT_EQ(tv_read_sample(board, &value, 0, nullptr, nullptr), 1);  // the length, nothing copied
}

TEST_F(BoardSession, NamesThatAreNotUtf8AreUnknownSignals) {
    bootProgram();
    const std::string bad[] = {"\xff\xfe", "vout\xc3", std::string("\xc0\xaf", 2), "\x80"};
    double value = 0;
    for (const std::string& name : bad) {
        EXPECT_EQ(tv_write_signal(board, name.c_str(), 1.0), TV_E_NOT_FOUND);
        EXPECT_EQ(tv_last_error_code(), TV_E_NOT_FOUND);
        EXPECT_EQ(tv_read_signal_sync(board, name.c_str(), 0.1, &value), TV_E_NOT_FOUND);
        EXPECT_EQ(tv_read_signal(board, name.c_str(), &value), TV_E_NOT_FOUND);
        const std::string packed = name + '\0';
        EXPECT_EQ(tv_set_read_list(board, packed.data(), 1, 0), TV_E_NOT_FOUND);
        // The message carries the name's bytes as given.
        EXPECT_EQ(lastError(), "unknown signal: " + name);
    }
    EXPECT_EQ(tv_load_project(board, "/nonexistent/\xff\xfe"), TV_E_NOT_FOUND);
    EXPECT_EQ(tv_open("\xff\xfe"), nullptr);
    EXPECT_EQ(tv_last_error_code(), TV_E_NOT_FOUND);
}

// Writers, samplers, synchronous readers and state queries share one session.
TEST_F(BoardSession, OneSessionServesManyThreadsAtOnce) {
    bootProgram();
    ASSERT_EQ(setReadList({"vsource", "vout", "setpoint"}, 4), 0);
    ASSERT_EQ(tv_start(board), TV_OK);

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<uint64_t> rounds[4] = {};
    auto check = [&](bool ok) {
        if (!ok) ++failures;
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; !stop; ++i, ++rounds[0]) {
                check(tv_write_signal(board, "setpoint", w + (i % 100) * 0.01) == 0);
                check(tv_write_raw_signal(board, "duty", static_cast<unsigned>(i)) == 0);
            }
        });
    }
    threads.emplace_back([&] {
        for (; !stop; ++rounds[1]) {
            double value = NAN;
            check(tv_read_signal_sync(board, "vout", 20.0, &value) == 0 && std::isfinite(value));
        }
    });
    threads.emplace_back([&] {
        double last = 0;
        for (; !stop; ++rounds[2]) {
            double values[3];
            double time = 0;
            check(tv_read_sample(board, values, 3, &time, nullptr) == 3 && time >= last);
            last = time;
        }
    });
    threads.emplace_back([&] {
        for (; !stop; ++rounds[3]) {
            int state = -1;
            int completed = -1;
            check(tv_get_state(board, &state, nullptr, nullptr) == 0 && state == 4);
            check(tv_write_completed(board, &completed) == 0);
            check(readList() == "vsource\nvout\nsetpoint\n");
        }
    });

    const bool progressed = waitFor([&] {
        for (const auto& r : rounds) {
            if (r < 50) return false;
        }
        return true;
    });
    stop = true;
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(progressed);
    EXPECT_EQ(failures, 0);

    // The last write of either writer reaches the board.
    ASSERT_EQ(tv_write_signal(board, "setpoint", 2.5), TV_OK);
    double value = 0;
    ASSERT_EQ(tv_read_signal_sync(board, "setpoint", 20.0, &value), TV_OK) << lastError();
    EXPECT_NEAR(value, 2.5, 1e-3);
}

}  // namespace
}  // namespace torvex::test
