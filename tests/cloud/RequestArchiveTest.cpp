/*
 * Tests packRequestArchive and BuildPaths::newRequestArchive. Packing a netlist directory yields a
 * zip with every regular file under its relative name, deflated, and with no entries for empty
 * directories. A missing, empty or non-directory source, or an archive path that cannot be
 * written, makes it throw std::runtime_error and leaves no archive. Every new archive gets a fresh
 * 32-hex-digit stem under the project's tmp directory.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <regex>

#include "Files.h"
#include "support/TempDirectory.h"
#include "ZipFixtures.h"
#include "cloud/BuildPaths.h"
#include "cloud/RequestArchive.h"

using namespace torvex;
using namespace torvex::test;
namespace fs = std::filesystem;

namespace {

TEST(RequestArchive, PacksEveryFileUnderItsRelativeName) {
    struct Case {
        std::map<std::string, std::string> files;
        std::vector<std::string> emptyDirectories;
    };
    // The second case has a binary file with an embedded NUL and a 0xff byte, and two empty
    // directories that must not appear as entries.
    const std::vector<Case> cases{
        {{{"netlist.yml", "components: {}\nnets: {}\n"}}, {}},
        {{{"netlist.yml", "components:\n  R1: {}\n"},
          {"blocks/verilog/counter.v", "module counter; endmodule\n"},
          {"blocks/c/filter.c", std::string("int x;\0\xff", 8)}},
         {"empty", "blocks/nothing"}},
    };
    for (const Case& c : cases) {
        TempDirectory dir;
        BuildPaths paths{dir.path()};
        for (const auto& [name, content] : c.files) writeFile(paths.netlistDirectory() / name, content);
        for (const std::string& name : c.emptyDirectories) fs::create_directories(paths.netlistDirectory() / name);
        fs::path archive = paths.newRequestArchive();

        packRequestArchive(paths.netlistDirectory(), archive);

        std::vector<UnzippedEntry> entries = unzip(archive);
        ASSERT_EQ(entries.size(), c.files.size());
        // Entries are matched against the map in its key order, so the archive must list them
        // sorted by name: "blocks/c/filter.c", then "blocks/verilog/counter.v", then
        // "netlist.yml".
        auto expected = c.files.begin();  // name order
        for (const UnzippedEntry& entry : entries) {
            EXPECT_EQ(entry.name, expected->first);
            EXPECT_EQ(entry.content, expected->second) << entry.name;
            EXPECT_EQ(entry.compression, ZIP_CM_DEFLATE) << entry.name;
            ++expected;
        }
    }
}

TEST(RequestArchive, RefusesWhatCannotBePackedAndLeavesNoArchive) {
    TempDirectory dir;
    fs::create_directories(dir / "empty/sub");
    writeFile(dir / "netlist/netlist.yml", "components: {}\n");
    struct Case {
        fs::path source;
        fs::path archive;
    };
    const std::vector<Case> cases{
        {dir / "missing", dir / "a.zip"},
        {dir / "empty", dir / "b.zip"},
        {dir / "netlist/netlist.yml", dir / "c.zip"},   // a file, not a directory
        {dir / "netlist", dir / "no/such/dir/d.zip"},   // archive cannot be written
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // Stderr is captured only to keep the failure messages out of the test output; their text
        // is not checked here.
        EXPECT_THROW(packRequestArchive(c.source, c.archive), std::runtime_error) << c.source;
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fs::exists(c.archive)) << c.archive;
    }
}

TEST(RequestArchive, EveryArchiveGetsAFreshName) {
    TempDirectory dir;
    BuildPaths paths{dir.path()};
    fs::path first = paths.newRequestArchive();
    fs::path second = paths.newRequestArchive();
    EXPECT_NE(first, second);
    for (const fs::path& archive : {first, second}) {
        EXPECT_EQ(archive.parent_path(), dir / "tmp");
        EXPECT_EQ(archive.extension(), ".zip");
        EXPECT_TRUE(std::regex_match(archive.stem().string(), std::regex("[0-9a-f]{32}"))) << archive;
    }
}

}  // namespace
