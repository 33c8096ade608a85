/*
 * Exercises the argument checks of the tvsim control calls, each test starting from a fresh
 * simulator. One table feeds every serial-taking call the same bad serials, and another feeds each
 * call out-of-range values on an attached board. Two more tests cover statistic names and the boot
 * error text. Each call is wrapped in a lambda so that one loop can apply the same expectations to
 * all of them, with the entry's name traced on failure.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "sim/SimHost.h"

using namespace simtest;

namespace {

using ControlApiTest = SimTest;

TEST_F(ControlApiTest, EveryCallChecksTheSerialAndFindsTheBoard) {
    // A board must be attached so that the NO_BOARD cases fail because the serial does not match,
    // not because no board exists at all.
    ASSERT_EQ(tvsim_attach("HERE"), TVSIM_OK);
    uint32_t word = 0;
    double number = 0;
    uint8_t byte = 0;
    char text[8];
    const std::pair<const char*, std::function<int(const char*)>> calls[] = {
        {"detach", [](const char* s) { return tvsim_detach(s); }},
        {"refuse_open", [](const char* s) { return tvsim_refuse_open(s, 3); }},
        {"set_step", [](const char* s) { return tvsim_set_step(s, 1e-6); }},
        {"set_fault", [](const char* s) { return tvsim_set_fault(s, "seed", 1); }},
        {"get_register", [&](const char* s) { return tvsim_get_register(s, 1, &word); }},
        {"set_register", [](const char* s) { return tvsim_set_register(s, 1, 0); }},
        {"get_stat", [&](const char* s) { return tvsim_get_stat(s, "messages", &number); }},
        {"inject", [&](const char* s) { return tvsim_inject(s, &byte, 1); }},
        {"tap", [&](const char* s) { return tvsim_tap(s, &byte, 1); }},
        {"set_manual_clock", [](const char* s) { return tvsim_set_manual_clock(s, 1); }},
        {"advance_clock", [](const char* s) { return tvsim_advance_clock(s, 0); }},
        {"boot_error", [&](const char* s) { return tvsim_boot_error(s, text, sizeof text); }},
    };
    // Null, empty and 16-character serials are argument errors before any lookup. An unknown
    // serial, and the attached one written in lower case, both pass that check but find no board,
    // so matching is exact and case-sensitive.
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(nullptr), TVSIM_E_ARGUMENT);
        EXPECT_EQ(call(""), TVSIM_E_ARGUMENT);
        EXPECT_EQ(call("SIXTEEN-CHARS-XX"), TVSIM_E_ARGUMENT);
        EXPECT_EQ(call("ELSEWHERE"), TVSIM_E_NO_BOARD);
        EXPECT_EQ(call("here"), TVSIM_E_NO_BOARD);
    }
    EXPECT_EQ(tvsim_attach(nullptr), TVSIM_E_ARGUMENT);
    EXPECT_EQ(tvsim_attach("SIXTEEN-CHARS-XX"), TVSIM_E_ARGUMENT);
    EXPECT_EQ(tvsim_attach("HERE"), TVSIM_E_ATTACHED);
    // Fifteen characters are accepted where sixteen are refused, and attaching a serial that is
    // already attached reports TVSIM_E_ATTACHED.
    EXPECT_EQ(tvsim_attach("FIFTEEN-CHARS-X"), TVSIM_OK);
    // tvsim_reset removes every attached board, so detaching HERE afterwards finds nothing.
    EXPECT_EQ(tvsim_reset(), TVSIM_OK);
    EXPECT_EQ(tvsim_detach("HERE"), TVSIM_E_NO_BOARD);
}

TEST_F(ControlApiTest, ValuesOutsideTheirRangeAreRefused) {
    ASSERT_EQ(tvsim_attach("B"), TVSIM_OK);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    uint32_t word = 0;
    double number = 0;
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"step below one tick", [] { return tvsim_set_step("B", 5e-9); }},
        {"step above 1 s", [] { return tvsim_set_step("B", 1.5); }},
        {"step NaN", [&] { return tvsim_set_step("B", nan); }},
        {"register 0x10000", [&] { return tvsim_get_register("B", 0x10000, &word); }},
        {"register into nothing", [] { return tvsim_get_register("B", 1, nullptr); }},
        {"set register 0x10000", [] { return tvsim_set_register("B", 0x10000, 1); }},
        {"stat without name", [&] { return tvsim_get_stat("B", nullptr, &number); }},
        {"stat into nothing", [] { return tvsim_get_stat("B", "messages", nullptr); }},
        {"inject from nothing", [] { return tvsim_inject("B", nullptr, 4); }},
        {"tap into nothing", [] { return tvsim_tap("B", nullptr, 4); }},
        {"clock mode 2", [] { return tvsim_set_manual_clock("B", 2); }},
        {"advance backwards", [] {
             // The manual clock is switched on first so that the refusal comes from the negative
             // amount. Advancing without the manual clock is refused with TVSIM_E_STATE instead,
             // as the clock tests show.
             tvsim_set_manual_clock("B", 1);
             return tvsim_advance_clock("B", -1);
         }},
        {"advance NaN", [&] { return tvsim_advance_clock("B", nan); }},
        {"boot error into nothing", [] { return tvsim_boot_error("B", nullptr, 4); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), TVSIM_E_ARGUMENT) << name;
    // The step range is inclusive at both ends. 10 ns, one time tick, and exactly 1 s are
    // accepted, while 5 ns and 1.5 s are refused.
    EXPECT_EQ(tvsim_set_step("B", 10e-9), TVSIM_OK);
    EXPECT_EQ(tvsim_set_step("B", 1.0), TVSIM_OK);
    // A null buffer is refused only when a length is given. Zero bytes with null succeed, and tap
    // then returns the number of bytes it copied, which is zero.
    EXPECT_EQ(tvsim_inject("B", nullptr, 0), TVSIM_OK);
    EXPECT_EQ(tvsim_tap("B", nullptr, 0), 0);
}

TEST_F(ControlApiTest, StatisticsAreKnownByNameOnly) {
    ASSERT_EQ(tvsim_attach("B"), TVSIM_OK);
    // A freshly attached board that has not been booted reports zero for every name in this list.
    for (const char* name : {"boot_count", "boot_failures", "image_size", "messages", "bad_messages",
                             "ignored_messages", "reads_answered", "reads_dropped", "frames_sent", "frames_dropped",
                             "running", "streaming", "boot_line", "boot_mode", "open", "steps", "skipped_steps",
                             "queued_bytes", "design_lines", "tap_dropped", "solver_load", "topology_cache_misses",
                             "diode_iteration_limit", "rejected_writes", "solver_fault"}) {
        // Seeded with -1 so that a call which returns OK without storing a value fails the zero
        // check.
        double value = -1;
        EXPECT_EQ(tvsim_get_stat("B", name, &value), TVSIM_OK) << name;
        EXPECT_EQ(value, 0) << name;
    }
    double value = 0;
    // Names must match whole: "frames", a prefix of "frames_sent", and the empty string are both
    // unknown.
    EXPECT_EQ(tvsim_get_stat("B", "frames", &value), TVSIM_E_UNKNOWN_NAME);
    EXPECT_EQ(tvsim_get_stat("B", "", &value), TVSIM_E_UNKNOWN_NAME);
}

TEST_F(ControlApiTest, BootErrorReportsItsFullLengthAndCopiesWhatFits) {
    OpenBoard board("B");
    // An empty image fails the boot and leaves the error text checked below.
    board.boot(Bytes{});
    const std::string full = "the image is empty";
    // The return value is the full text length, 18, whatever the buffer size. A null buffer with
    // size 0 just asks for that length.
    EXPECT_EQ(tvsim_boot_error("B", nullptr, 0), int(full.size()));
    char small[8];
    // With an 8-byte buffer the call copies the first 7 characters plus the terminator and still
    // returns 18, so a caller can tell that the text was cut.
    EXPECT_EQ(tvsim_boot_error("B", small, sizeof small), int(full.size()));
    EXPECT_STREQ(small, full.substr(0, 7).c_str());
    // A successful boot clears the error: the call returns 0 and writes an empty string.
    board.boot(Bytes{1});
    EXPECT_EQ(tvsim_boot_error("B", small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

}  // namespace
