/*
 * Checks that library log lines go to standard output by default, and that once
 * tvx_set_log_callback installs collect they reach only the callback, with their level and message
 * text.
 */
#include <mutex>
#include <utility>

#include "BoardSession.h"
#include "torvexpy_log.h"

namespace torvex::test {
namespace {

struct Collected {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
};

// The lock lets calls from any thread append to the same list.
void collect(int level, const char* message, void* context) {
    auto* collected = static_cast<Collected*>(context);
    std::lock_guard<std::mutex> guard(collected->mutex);
    collected->lines.emplace_back(level, message);
}

TEST_F(BoardSession, LogLinesGoToTheCallbackInsteadOfStandardOutput) {
    const std::string image = dir.write("design.bin", "an opaque design image");
    // The unclosed bracket makes parsing fail, and each load logs one error line.
    const std::string interface = dir.write("interface.yml", "translators: [\n");
    auto loadLogsAParsingError = [&] { EXPECT_EQ(tv_load_binary(board, image.c_str(), interface.c_str()), -1); };

    ::testing::internal::CaptureStdout();
    loadLogsAParsingError();
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(" [ERROR] Parsing error: "), std::string::npos)
        << "standard output by default";

    Collected collected;
    tvx_set_log_callback(collect, &collected);
    ::testing::internal::CaptureStdout();
    loadLogsAParsingError();
    // The callback is cleared before collected goes out of scope, so the library keeps no pointer
    // to it.
    tvx_set_log_callback(nullptr, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ASSERT_EQ(collected.lines.size(), 1u);
    // Level 4 is ERROR, the same level FaultTest names kLibraryLogLevel.
    EXPECT_EQ(collected.lines[0].first, 4);
    EXPECT_TRUE(collected.lines[0].second.starts_with("Parsing error: yaml-cpp: error at line "))
        << collected.lines[0].second;
}

}  // namespace
}  // namespace torvex::test
