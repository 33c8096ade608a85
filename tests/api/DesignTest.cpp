/*
 * Tests design loading through the C interface on a freshly opened virtual board: failed loads
 * return exact codes and messages while the booted design survives, the signal table is sorted and
 * formatted line by line, a second load replaces the first, and the program project boots. Designs
 * come either from interface entries passed to boot() or from the program project through
 * bootProgram().
 */
#include "BoardSession.h"

namespace torvex::test {
namespace {

// The board boots this text as a design image; of the image files below, only an empty one is
// refused.
const std::string kOpaqueImage = "an opaque design image";

TEST_F(BoardSession, LoadFailuresNameTheFileAndKeepThePreviousDesign) {
    bootProgram();
    const std::string tableBefore = signalTable();
    ASSERT_NE(tableBefore, "");

    // good.bin and good.yml are each valid on their own, so every case below fails on exactly one
    // of its inputs.
    const std::string image = dir.write("good.bin", kOpaqueImage);
    const std::string interface = dir.write("good.yml", interfaceYaml({{"x", "Voltage", 0x0100}}));
    const std::string missing = dir / "missing";
    const std::string emptyDir = dir.mkdir("project-without-build");
    const std::string notYaml = dir.write("broken.yml", "translators: [\n  - name: x\n");
    const std::string empty = dir.write("empty.yml", "");
    const std::string noTranslators = dir.write("other.yml", "signals:\n  - name: x\n");
    const std::string badAddress = dir.write(
        "bad.yml", "translators:\n  - name: x\n    type: Voltage\n    address: twelve\n    default_value: 0\n"
                   "    w: true\n    public: true\n");
    const std::string emptyImage = dir.write("empty.bin", "");

    struct Case {
        int result;
        int code;
        std::string message;
    };
    auto loadBinary = [&](const std::string& binary, const std::string& yml) {
        return tv_load_binary(board, binary.c_str(), yml.c_str());
    };
    // Every case reads its message before the next call replaces it.
    auto check = [&](const Case& c) {
        EXPECT_EQ(c.result, c.code) << c.message;
        EXPECT_EQ(tv_last_error_code(), c.code) << c.message;
        // A trailing '*' marks a message that is only partly known: the text before the star must
        // occur somewhere in the last error, so "address*" matches any message containing
        // "address".
        if (c.message.back() == '*') {
            EXPECT_NE(lastError().find(c.message.substr(0, c.message.size() - 1)), std::string::npos) << lastError();
        } else {
            EXPECT_EQ(lastError(), c.message);
        }
        // A failed load must leave the table exactly as bootProgram left it.
        EXPECT_EQ(signalTable(), tableBefore);
        EXPECT_EQ(state(), TV_STATE_STOPPED);
    };
    // tv_load_project looks for build/Torvex.bin inside the given directory, so a project without
    // a build is reported by that full path.
    check({tv_load_project(board, emptyDir.c_str()), TV_E_NOT_FOUND,
           "binary not found: " + emptyDir + "/build/Torvex.bin"});
    check({loadBinary(missing, missing), TV_E_NOT_FOUND, "binary not found: " + missing});
    check({loadBinary(image, missing), TV_E_NOT_FOUND, "interface not found: " + missing});
    check({loadBinary(image, notYaml), TV_E_FAILED, "could not parse " + notYaml});
    check({loadBinary(image, empty), TV_E_FAILED, "no signals declared in " + empty});
    check({loadBinary(image, noTranslators), TV_E_FAILED, "no signals declared in " + noTranslators});
    check({loadBinary(image, badAddress), TV_E_FAILED, "address*"});  // the YAML library's own words
    check({loadBinary(emptyImage, interface), TV_E_FAILED, "design image is empty: " + emptyImage});
}

TEST_F(BoardSession, SignalTableIsSortedLineByLine) {
    // A needed length of 1 is only the terminating NUL, which means the table is empty.
    EXPECT_EQ(tv_list_signals(board, nullptr, 0), 1);  // nothing loaded yet

    boot(kOpaqueImage, {{"vout", "Voltage", 32, false, true},
                        {"a_b", "Integer", 0x0101, true, false},
                        {"a", "Current", 0x0100},
                        {"Rload", "Resistance", 0x0110}});
    // The comma sorts before the underscore, capitals before small letters.
    EXPECT_EQ(signalTable(),
              "Rload,Resistance,272,1,1\n"
              "a,Current,256,1,1\n"
              "a_b,Integer,257,1,0\n"
              "vout,Voltage,32,0,1\n");
}

TEST_F(BoardSession, LoadingAgainReplacesTheDesign) {
    boot(kOpaqueImage, {{"first", "Voltage", 0x0100}});
    ASSERT_EQ(tv_start(board), TV_OK);
    ASSERT_EQ(state(), TV_STATE_RUNNING);

    // The " v2" suffix makes the second image differ from the first.
    boot(kOpaqueImage + " v2", {{"second", "Voltage", 0x0100}});
    EXPECT_EQ(state(), TV_STATE_STOPPED);  // a new design starts stopped
    EXPECT_EQ(signalTable(), "second,Voltage,256,1,1\n");
    EXPECT_EQ(tv_write_signal(board, "first", 1.0), TV_E_NOT_FOUND);
    EXPECT_EQ(lastError(), "unknown signal: first");
    EXPECT_EQ(tv_write_signal(board, "second", 1.0), TV_OK);
    // Both loads booted the board, so the second one really reloaded it rather than keeping the
    // old design.
    EXPECT_EQ(stat("boot_count"), 2);
}

TEST_F(BoardSession, ProjectBootsOntoTheBoard) {
    bootProgram();
    double progress = 0;
    EXPECT_EQ(tv_get_state(board, nullptr, &progress, nullptr), TV_OK);
    EXPECT_EQ(progress, 1.0);
    EXPECT_EQ(stat("boot_count"), 1);
    EXPECT_EQ(stat("design_lines"), 3);
    const std::string table = signalTable();
    // Newlines on both sides match a whole line, not the tail of a longer name; 256 is kVsource
    // (0x0100).
    EXPECT_NE(table.find("\nvsource,Voltage,256,0,1\n"), std::string::npos) << table;
    EXPECT_NE(table.find("\nsetpoint,Voltage,257,1,1\n"), std::string::npos) << table;
}

}  // namespace
}  // namespace torvex::test
