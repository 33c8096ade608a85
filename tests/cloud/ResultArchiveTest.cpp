/*
 * Tests installResultArchive and removeStaleStaging. installResultArchive saves a downloaded zip
 * payload as the project's result archive and replaces the whole build directory with its
 * contents. SetUp writes kPreviousBuild into the build directory before each test. install()
 * captures stderr into errors_ so that cases can match the message reported. expectNoLeftovers()
 * checks that only build and tmp remain in the project and that nothing landed in the outside
 * directory. Helper functions alter archive bytes to produce checksum mismatches, duplicate
 * entries and oversized declared sizes. The last test runs the install in a forked child with a
 * file-size limit or without privileges, so that writes fail.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "Files.h"
#include "ForkedChild.h"
#include "support/TempDirectory.h"
#include "ZipFixtures.h"
#include "cloud/BuildPaths.h"
#include "cloud/RequestArchive.h"
#include "cloud/ResultArchive.h"

using namespace torvex;
using namespace torvex::test;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// The archive with one byte of `content`'s stored data changed: its checksum no longer matches.
std::string withDamagedContent(std::string archive, const std::string& content) {
    // Only content stored verbatim can be found; if it is missing, the test itself is wrong, hence
    // logic_error rather than a test failure.
    std::size_t at = archive.find(content);
    if (at == std::string::npos) throw std::logic_error("content not stored as it is");
    // Flipping bit 0x20 of the last byte keeps the length, so the entry still parses and only its
    // checksum fails on extraction. For "TVXSIM1\nsine" the final 'e' (0x65) becomes 'E' (0x45).
    archive[at + content.size() - 1] ^= 0x20;
    return archive;
}

// The archive with every stored occurrence of an entry name (local header and
// directory) replaced by another of the same length: libzip adds no duplicates.
std::string withRenamedEntry(std::string archive, const std::string& from, const std::string& to) {
    // The search resumes at at + 1 after each replacement. Because to has the same length as from,
    // the offsets and sizes recorded in the headers stay valid.
    for (std::size_t at = archive.find(from); at != std::string::npos; at = archive.find(from, at + 1))
        archive.replace(at, from.size(), to);
    return archive;
}

// There are three files, one of them in a subdirectory, so an install that only overwrote matching
// names would leave notes/old.txt behind and fail the snapshot comparisons.
const std::map<std::string, std::string> kPreviousBuild{
    {"Torvex.bin", "TVXSIM1\nprevious\n"}, {"interface.yml", kOneSignalInterface}, {"notes/old.txt", "old"}};

// A project with a build from before, and what installing a result archive did to it.
class ResultArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [name, content] : kPreviousBuild) writeFile(paths_.buildDirectory() / name, content);
    }

    bool install(const std::string& payload) {
        ::testing::internal::CaptureStderr();
        bool installed = installResultArchive(payload, paths_.resultArchive(), paths_.buildDirectory());
        errors_ = ::testing::internal::GetCapturedStderr();
        return installed;
    }

    // Nothing but "build" and "tmp" in the project, and nothing outside it.
    void expectNoLeftovers() {
        std::set<std::string> names;
        // A staging directory left in the project root, such as .build-new-..., shows up here as
        // an extra name.
        for (const auto& entry : fs::directory_iterator(paths_.project)) names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"build", "tmp"}));
        EXPECT_TRUE(fs::is_empty(outside_.path()));
    }

    TempDirectory outside_;
    TempDirectory project_;
    // The project sits one level inside project_, so an entry that escapes by a single ".." would
    // land in project_, which the escape test checks.
    BuildPaths paths_{project_.path() / "project"};
    std::string errors_;
};

TEST_F(ResultArchiveTest, NewBuildReplacesTheWholePreviousOne) {
    const ZipEntries entries{{"Torvex.bin", "TVXSIM1\nsine 0x0106 65535 0.02\n"},
                             {"interface.yml", kOneSignalInterface},
                             {"docs/", ""},
                             {"extra/readme.txt", std::string("a\0b", 3)}};
    std::string payload = zipArchive(entries);
    // The same payload is installed twice: first over kPreviousBuild, then after the build
    // directory has been removed. Installing must work with nothing to replace as well.
    for (bool hadPreviousBuild : {true, false}) {
        SCOPED_TRACE(hadPreviousBuild ? "over a previous build" : "first build");
        if (!hadPreviousBuild) fs::remove_all(paths_.buildDirectory());

        ASSERT_TRUE(install(payload)) << errors_;

        // The entry "docs/" becomes an empty directory, not a file. The snapshot lists three
        // files, and docs is checked separately below.
        EXPECT_EQ(snapshot(paths_.buildDirectory()),
                  (std::map<std::string, std::string>{{"Torvex.bin", entries[0].second},
                                                      {"interface.yml", entries[1].second},
                                                      {"extra/readme.txt", entries[3].second}}));
        EXPECT_TRUE(fs::is_directory(paths_.buildDirectory() / "docs"));
        EXPECT_EQ(readFile(paths_.resultArchive()), payload);
        EXPECT_EQ(errors_, "");
    }
}

TEST_F(ResultArchiveTest, EntriesLeadingOutsideAreSkippedAndReported) {
    // An absolute path into outside_ must be refused just like the ".." forms. This includes
    // "sub/..", which resolves to the build directory itself, and each refused entry is reported
    // under its exact name.
    std::string absolute = (outside_ / "Torvex.bin").string();
    ZipEntries entries{{"Torvex.bin", "TVXSIM1\n"},
                       {"interface.yml", kOneSignalInterface},
                       {absolute, "escaped"},
                       {"../escaped.txt", "escaped"},
                       {"sub/../../escaped.txt", "escaped"},
                       {"..", "escaped"},
                       {"sub/..", "escaped"}};

    ASSERT_TRUE(install(zipArchive(entries))) << errors_;

    EXPECT_EQ(snapshot(paths_.buildDirectory()),
              (std::map<std::string, std::string>{{"Torvex.bin", "TVXSIM1\n"}, {"interface.yml", kOneSignalInterface}}));
    for (std::size_t i = 2; i < entries.size(); ++i)
        EXPECT_THAT(errors_, HasSubstr("Refused archive entry outside the build directory: " + entries[i].first + "\n"));
    expectNoLeftovers();
    EXPECT_FALSE(fs::exists(project_ / "escaped.txt"));
    EXPECT_FALSE(fs::exists(paths_.project / "escaped.txt"));
}

TEST_F(ResultArchiveTest, RefusedArchivesLeaveThePreviousBuildAsItWas) {
    const std::string image = "TVXSIM1\n";
    const std::string interface = kOneSignalInterface;
    // 2 GiB is 2147483648 bytes, over the 1073741824-byte limit on its own. Two declared sizes of
    // 600 MiB (629145600 bytes each) add up to 1258291200, over the limit only together, so the
    // sum of declared sizes is what counts.
    constexpr std::uint32_t kTwoGiB = 0x80000000u;
    constexpr std::uint32_t kSixHundredMiB = 600u << 20;
    struct Case {
        const char* what;
        std::string payload;
        const char* reported;
    };
    // In "only hostile entries" both entries are refused as outside, so the archive then lacks the
    // required files. In "design image twice", Torvex.biX has the same length as Torvex.bin, so it
    // is renamed in place to give two Torvex.bin entries that libzip would not write itself. In
    // "two names for one file", "./interface.yml" names the same file as "interface.yml".
    const std::vector<Case> cases{
        {"not an archive", "DONE but no zip", "Could not initialize ZIP reader for file: "},
        {"empty payload", "", "Could not initialize ZIP reader for file: "},
        {"no design image", zipArchive({{"interface.yml", interface}}), "lacks a non-empty Torvex.bin"},
        {"empty design image", zipArchive({{"Torvex.bin", ""}, {"interface.yml", interface}}), "lacks a non-empty Torvex.bin"},
        {"no interface file", zipArchive({{"Torvex.bin", image}}), "or an interface.yml"},
        {"only hostile entries",
         zipArchive({{"../Torvex.bin", image}, {(outside_ / "interface.yml").string(), interface}}), "lacks"},
        {"one entry declares 2 GiB",
         withDeclaredSize(zipArchive({{"Torvex.bin", image}, {"interface.yml", interface}}), "Torvex.bin", kTwoGiB),
         "unpacks to more than 1073741824 bytes"},
        {"entries declare 1.2 GiB together",
         withDeclaredSize(withDeclaredSize(zipArchive({{"Torvex.bin", image}, {"interface.yml", interface}, {"big", "x"}}),
                                           "big", kSixHundredMiB),
                          "interface.yml", kSixHundredMiB),
         "unpacks to more than 1073741824 bytes"},
        {"damaged design image", withDamagedContent(zipArchive({{"Torvex.bin", image + "sine"}, {"interface.yml", interface}}),
                                                    image + "sine"),
         "Failed to extract file: Torvex.bin"},
        {"empty interface file", zipArchive({{"Torvex.bin", image}, {"interface.yml", ""}}), "no readable signal table"},
        {"interface file that is not YAML", zipArchive({{"Torvex.bin", image}, {"interface.yml", "{ [ :"}}),
         "no readable signal table"},
        {"interface file without signals", zipArchive({{"Torvex.bin", image}, {"interface.yml", "translators: []\n"}}),
         "no readable signal table"},
        {"interface entry lacking keys",
         zipArchive({{"Torvex.bin", image}, {"interface.yml", "translators:\n  - name: vout\n"}}), "no readable signal table"},
        {"design image twice",
         withRenamedEntry(zipArchive({{"Torvex.bin", image}, {"interface.yml", interface}, {"Torvex.biX", "other"}}),
                          "Torvex.biX", "Torvex.bin"),
         "holds two entries for Torvex.bin"},
        {"two names for one file",
         zipArchive({{"Torvex.bin", image}, {"interface.yml", interface}, {"./interface.yml", "translators: []\n"}}),
         "holds two entries for interface.yml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(install(c.payload));
        EXPECT_THAT(errors_, HasSubstr(c.reported));
        EXPECT_EQ(snapshot(paths_.buildDirectory()), kPreviousBuild);
        EXPECT_FALSE(fs::exists(paths_.resultArchive())) << "a refused archive is deleted";
        expectNoLeftovers();
    }
}

TEST_F(ResultArchiveTest, StagingLeftByAKilledRunIsRemoved) {
    // Both names follow the .build-new- and .build-old- pattern with a 12-character suffix beside
    // the build directory. ".build-notes" shares the prefix but is a plain file, so it must
    // survive.
    const fs::path stale[] = {paths_.project / ".build-new-0123456789ab", paths_.project / ".build-old-ba9876543210"};
    for (const fs::path& dir : stale) writeFile(dir / "Torvex.bin", "half unpacked");
    writeFile(paths_.project / ".build-notes", "not ours");

    removeStaleStaging(paths_.buildDirectory());

    for (const fs::path& dir : stale) EXPECT_FALSE(fs::exists(dir)) << dir;
    EXPECT_EQ(readFile(paths_.project / ".build-notes"), "not ours");
    EXPECT_EQ(snapshot(paths_.buildDirectory()), kPreviousBuild);
}

TEST_F(ResultArchiveTest, PackedDirectoryInstallsAsItWas) {
    const std::map<std::string, std::string> files{
        {"Torvex.bin", std::string("TVXSIM1\n\0\x01\xfe", 11)}, {"interface.yml", kOneSignalInterface}, {"a/b/c.txt", "c"}};
    TempDirectory source;
    TempDirectory packed;
    for (const auto& [name, content] : files) writeFile(source / name, content);
    packRequestArchive(source.path(), packed / "result.zip");
    std::string payload = readFile(packed / "result.zip");

    ASSERT_TRUE(install(payload)) << errors_;
    EXPECT_EQ(snapshot(paths_.buildDirectory()), files);
}

// Names and sizes: what a failure shows instead of megabytes of content.
std::map<std::string, std::size_t> sizes(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::size_t> result;
    for (const auto& [name, content] : files) result[name] = content.size();
    return result;
}

// A design image large enough to meet a small file size limit, and its deflated archive far below it.
std::string packedResult(const std::string& image) {
    TempDirectory source;
    TempDirectory packed;
    writeFile(source / "Torvex.bin", image);
    writeFile(source / "interface.yml", kOneSignalInterface);
    packRequestArchive(source.path(), packed / "result.zip");
    return readFile(packed / "result.zip");
}

// Writes that fail part-way (a full disk) or at once (a directory the user may
// not write) refuse the result as a whole: the previous build stays exactly as
// it was and no half-written file or staging directory is left behind.
TEST_F(ResultArchiveTest, WritesThatFailRefuseTheResult) {
    std::string image = "TVXSIM1\n";
    while (image.size() < (1u << 20)) image += "sine 0x0106 65535 0.02\n";
    // The image grows past 1 MiB (1048576 bytes). Deflated, it stays under the 64 KiB limit, while
    // the stored archive exceeds it. The two payloads therefore separate a failure while unpacking
    // (deflated: the extracted file hits the limit) from a failure while saving the archive
    // (stored: the payload itself hits it). The two ASSERTs below guarantee this split.
    constexpr std::uint64_t kSmallFileLimit = 64 * 1024;
    const std::string deflated = packedResult(image);
    const std::string stored = zipArchive({{"Torvex.bin", image}, {"interface.yml", kOneSignalInterface}});
    ASSERT_LT(deflated.size(), kSmallFileLimit);
    ASSERT_GT(stored.size(), kSmallFileLimit);

    const fs::path project = paths_.project;
    const fs::path scratch = paths_.scratch();
    struct Case {
        const char* what;
        std::string payload;
        ChildLimits limits;
        std::vector<std::pair<fs::path, fs::perms>> modes;
        const char* reported;
    };
    // Read and search for everyone but write for no one, so nothing can be created in a directory
    // with this mode.
    constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    const std::vector<Case> cases{
        {"disk full while unpacking the image", deflated, {kSmallFileLimit, false}, {}, "Failed to write file: "},
        {"disk full while saving the archive", stored, {kSmallFileLimit, false}, {}, "Could not write file: "},
        {"read-only project", deflated, {std::nullopt, true}, {{project, kReadOnly}}, "Could not write file: "},
        {"only the scratch directory writable", deflated, {std::nullopt, true},
         {{project, kReadOnly}, {scratch, fs::perms::all}}, "Could not install the build result: "},
    };
    // The unprivileged child must reach the project.
    fs::permissions(project_.path(), kReadOnly | fs::perms::owner_write);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Scratch is recreated for every case, so files left by an earlier case cannot count as
        // this case's leftovers.
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        for (const auto& [path, mode] : c.modes) fs::permissions(path, mode);

        ::testing::internal::CaptureStderr();
        std::optional<bool> installed = runInForkedChild(c.limits, [&] {
            return installResultArchive(c.payload, paths_.resultArchive(), paths_.buildDirectory());
        });
        errors_ = ::testing::internal::GetCapturedStderr();
        // Owner permissions are restored before any assertion. Otherwise a failing ASSERT would
        // leave directories that later cases and TempDirectory cleanup could not write to.
        for (const auto& [path, mode] : c.modes) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);

        ASSERT_TRUE(installed.has_value()) << "the child could not run";
        EXPECT_FALSE(*installed);
        EXPECT_THAT(errors_, HasSubstr(c.reported));
        std::map<std::string, std::string> build = snapshot(paths_.buildDirectory());
        EXPECT_TRUE(build == kPreviousBuild) << "build directory now holds " << ::testing::PrintToString(sizes(build));
        expectNoLeftovers();
        // An archive left at the result path is tolerated only if it holds the whole payload; a
        // truncated copy fails.
        EXPECT_TRUE(!fs::exists(paths_.resultArchive()) || readFile(paths_.resultArchive()) == c.payload)
            << "a half-written archive is left";
    }
}

}  // namespace
