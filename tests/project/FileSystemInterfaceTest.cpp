/*
 * Exercises FileSystemInterface, through which paths are joined, split and normalised, and files
 * are listed, created, read, written and deleted. The first three tests touch no disk. The fixture
 * tests each get a fresh TempDirectory whose / operator builds paths inside it. Failures show as
 * false, -1, an empty stream pointer or a std::runtime_error containing "Failed to open file: "
 * and the path. Several cases check the DEBUG and ERROR lines that LogCapture collects.
 */
#include "filesystem/FileSystemInterface.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TempDirectory.h"
#include "support/ThrowsContaining.h"

namespace fs = std::filesystem;
using torvex::FileSystemInterface;
using torvex::test::LogCapture;
using torvex::test::TempDirectory;
using torvex::test::throwsContaining;

namespace {

TEST(FileSystemInterfacePaths, JoinUsesForwardSlashesAndTheAppendRule) {
    struct Case {
        std::vector<std::string> components;
        std::string expected;
    };
    // Backslashes become forward slashes and a trailing separator is not doubled. An absolute
    // component discards everything before it, as std::filesystem::path append does.
    const Case cases[] = {
        {{"C:\\work\\proj", "build", "Torvex.bin"}, "C:/work/proj/build/Torvex.bin"},
        {{"proj", "build", "interface.yml"}, "proj/build/interface.yml"},
        {{"proj/", "circuit"}, "proj/circuit"},
        {{"relative", "/abs", "x"}, "/abs/x"},
        {{"a\\b"}, "a/b"},
        {{}, ""},
    };
    FileSystemInterface files;
    for (const Case& c : cases) EXPECT_EQ(files.joinPaths(c.components), c.expected);
}

TEST(FileSystemInterfacePaths, NamesAndParents) {
    struct Case {
        std::string path, parent, stem, lastComponent;
    };
    // getFileName drops only the last extension, and a name with a leading dot keeps all its text.
    // A trailing slash leaves an empty name, with the directory as parent.
    const Case cases[] = {
        {"C:/work/proj", "C:/work", "proj", "proj"},
        {"C:/work/my.proj", "C:/work", "my", "my.proj"},
        {"out/netlist.yml", "out", "netlist", "netlist.yml"},
        {"out/archive.tar.gz", "out", "archive.tar", "archive.tar.gz"},
        {"dir/.profile", "dir", ".profile", ".profile"},
        {"dir/", "dir", "", ""},
        {"..", "", "..", ".."},
        {"name", "", "name", "name"},
    };
    FileSystemInterface files;
    for (const Case& c : cases) {
        EXPECT_EQ(files.getParentPath(c.path), c.parent) << c.path;
        EXPECT_EQ(files.getFileName(c.path), c.stem) << c.path;
        EXPECT_EQ(files.getLastPathComponent(c.path), c.lastComponent) << c.path;
    }
}

TEST(FileSystemInterfacePaths, AbsolutePathsAreNormalisedWithoutTrailingSeparator) {
    FileSystemInterface files;
    const std::string cwd = fs::current_path().string();
    struct Case {
        std::string path, expected;
    };
    // Relative paths resolve against the working directory, and "." and ".." are folded away. A
    // trailing separator is removed except on the root, and an empty path stays empty.
    const Case cases[] = {
        {".", cwd},
        {"a/./b/../c/", cwd + "/a/c"},
        {"/srv/projects/my.proj/", "/srv/projects/my.proj"},
        {"/srv/projects/demo/.", "/srv/projects/demo"},
        {"/", "/"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(files.getAbsolutePath(c.path), c.expected) << c.path;
}

class FileSystemInterfaceTest : public ::testing::Test {
protected:
    FileSystemInterface files;
    TempDirectory tmp;
};

TEST_F(FileSystemInterfaceTest, DirectoryOfAPath) {
    tmp.mkdir("out");
    tmp.mkdir("my.proj");
    tmp.write("out/existing.yml", "x");
    tmp.write("out/noext", "x");
    struct Case {
        std::string path, expected;
    };
    // An existing path decides by what it is: a directory returns itself even with a dot in its
    // name, and a file returns its parent with or without an extension. A missing path decides by
    // its name: with an extension it counts as a file, without one as a directory.
    const Case cases[] = {
        {tmp / "missing/netlist.yml", tmp / "missing"},
        {tmp / "missing/netlist", tmp / "missing/netlist"},
        {tmp / "out", tmp / "out"},
        {tmp / "my.proj", tmp / "my.proj"},
        {tmp / "out/existing.yml", tmp / "out"},
        {tmp / "out/noext", tmp / "out"},
    };
    for (const Case& c : cases) EXPECT_EQ(files.getDirectoryPath(c.path), c.expected) << c.path;
}

TEST_F(FileSystemInterfaceTest, ExistenceCreationAndDeletion) {
    const std::string nested = tmp / "a/b/c";
    EXPECT_FALSE(files.pathExists(nested));
    EXPECT_TRUE(files.createDirectory(nested));
    EXPECT_TRUE(fs::is_directory(nested));
    // createDirectory returns true only when it made the directory; an existing directory or file
    // gives false.
    EXPECT_FALSE(files.createDirectory(nested)) << "an existing directory is not created again";

    const std::string file = tmp.write("a/b/c/file.txt", "content");
    EXPECT_TRUE(files.pathExists(file));
    EXPECT_FALSE(files.createDirectory(file));
    EXPECT_TRUE(fs::is_regular_file(file)) << "createDirectory must leave an existing file alone";

    // deleteRecursively removes a single file as well as a whole tree.
    EXPECT_TRUE(files.deleteRecursively(file));
    EXPECT_FALSE(fs::exists(file));
    tmp.write("a/b/c/again.txt", "content");
    EXPECT_TRUE(files.deleteRecursively(tmp / "a"));
    EXPECT_FALSE(fs::exists(tmp / "a"));
}

TEST_F(FileSystemInterfaceTest, DeletingALinkKeepsItsTarget) {
    const std::string target = tmp.mkdir("target");
    tmp.write("target/keep.txt", "x");
    // Removing the link must not follow it into the target directory.
    fs::create_directory_symlink(target, tmp / "link");
    EXPECT_TRUE(files.deleteRecursively(tmp / "link"));
    EXPECT_TRUE(fs::exists(tmp / "target/keep.txt"));
}

TEST_F(FileSystemInterfaceTest, DeletingAMissingPathIsLogged) {
    const std::string missing = tmp / "nothing-here";
    LogCapture capture;
    EXPECT_FALSE(files.deleteRecursively(missing));
    EXPECT_TRUE(capture.hasLine("DEBUG", "Path does not exist: " + missing)) << capture.text();
}

TEST_F(FileSystemInterfaceTest, ListingCreatesAMissingDirectory) {
    const std::string kind = tmp / "proj/circuit";
    // A missing directory is made, and the call returns an empty list rather than failing.
    EXPECT_TRUE(files.listFiles(kind, "yml").empty());
    EXPECT_TRUE(fs::is_directory(kind));
}

TEST_F(FileSystemInterfaceTest, ListingKeepsExactExtensionMatchesInByteOrder) {
    for (const char* name : {"zeta.yml", "a.yml", "b.YML", "c.yml.bak", "B.yml", ".yml", "d.tslog", "noext"}) {
        tmp.write(std::string("kind/") + name, "x");
    }
    tmp.mkdir("kind/e.yml");
    fs::create_symlink(tmp / "kind/a.yml", tmp / "kind/alias.yml");

    // Only regular files, or links to them, whose extension matches case-sensitively are listed,
    // as stems in byte order, so "B" sorts before "a". The directory e.yml is left out, and so is
    // .yml, whose whole name is its stem. An empty extension lists every regular file, with just
    // the last extension cut off.
    EXPECT_EQ(files.listFiles(tmp / "kind", "yml"), (std::vector<std::string>{"B", "a", "alias", "zeta"}));
    EXPECT_EQ(files.listFiles(tmp / "kind", "tslog"), (std::vector<std::string>{"d"}));
    EXPECT_EQ(files.listFiles(tmp / "kind", ""),
              (std::vector<std::string>{".yml", "B", "a", "alias", "b", "c.yml", "d", "noext", "zeta"}));
}

TEST_F(FileSystemInterfaceTest, ListingLogsEachFilesExtension) {
    // A name holding quotes shows that the extension is logged quoted, with inner quotes escaped.
    tmp.write("kind/say \"hi\".y\"ml", "x");
    LogCapture capture;
    files.listFiles(tmp / "kind", "yml");
    EXPECT_TRUE(capture.hasLine("DEBUG", R"(".y\"ml")")) << capture.text();
    EXPECT_TRUE(capture.hasLine("DEBUG", "yml")) << capture.text();
}

TEST_F(FileSystemInterfaceTest, WholeFileReadsAndWrites) {
    // NUL, CR, LF and 0xFF bytes must pass unchanged, so neither read translates line endings.
    const std::vector<char> bytes{'a', '\0', '\n', '\r', static_cast<char>(0xFF), 'z'};
    const std::string path = tmp / "data.bin";
    EXPECT_TRUE(files.writeBinFile(path, bytes));
    EXPECT_EQ(files.readBinFile(path), bytes);
    EXPECT_EQ(files.getFileSize(path), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(files.readFile(path), std::string(bytes.begin(), bytes.end()));

    // getFileStream hands back an open stream for the caller to read, here the first two bytes
    // including the NUL.
    auto stream = files.getFileStream(path);
    ASSERT_TRUE(stream);
    std::string head(2, ' ');
    stream->read(head.data(), 2);
    EXPECT_EQ(head, std::string("a\0", 2));

    EXPECT_TRUE(files.writeBinFile(path, {'x'})) << "rewriting truncates";
    EXPECT_EQ(files.readFile(path), "x");

    const std::string empty = tmp / "empty";
    EXPECT_TRUE(files.writeBinFile(empty, {}));
    EXPECT_EQ(files.getFileSize(empty), 0);
    EXPECT_TRUE(files.readBinFile(empty).empty());
}

TEST_F(FileSystemInterfaceTest, UnreadablePathsAreReported) {
    tmp.mkdir("a-directory");
    // A missing path and a directory fail in the same ways: size -1, no stream, and a throw from
    // either whole-file read.
    for (const std::string& path : {(tmp / "missing.bin").string(), (tmp / "a-directory").string()}) {
        EXPECT_EQ(files.getFileSize(path), -1) << path;
        EXPECT_FALSE(files.getFileStream(path)) << path;
        const std::string message = "Failed to open file: " + path;
        EXPECT_TRUE(throwsContaining<std::runtime_error>([&] { files.readFile(path); }, message));
        EXPECT_TRUE(throwsContaining<std::runtime_error>([&] { files.readBinFile(path); }, message));
    }
}

// A FIFO would block the read until a writer came, a device or a huge sparse
// file would be read until memory ran out: none of them is read at all.
TEST_F(FileSystemInterfaceTest, OnlyRegularFilesWithinTheirCapAreRead) {
    const std::string fifo = tmp / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparseText = tmp / "sparse.yml";
    const std::string sparseImage = tmp / "sparse.bin";
    // resize_file makes each file sparse, one byte over its cap, without writing the data.
    fs::resize_file(tmp.write("sparse.yml", ""), FileSystemInterface::kMaxTextFileBytes + 1);
    fs::resize_file(tmp.write("sparse.bin", ""), FileSystemInterface::kMaxBinaryFileBytes + 1);
    struct Case {
        std::string path;
        bool asText;   // readFile refuses it
        bool asImage;  // readBinFile, getFileStream and getFileSize refuse it
    };
    // One byte over the text cap is refused as text but passes every binary check, so getFileSize
    // below reports its real size. The binary cap is therefore larger than the text cap.
    const Case cases[] = {
        {fifo, true, true},
        {"/dev/zero", true, true},
        {sparseText, true, false},
        {sparseImage, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture capture(torvex::LogLevel::ERROR);
        const std::string message = "Failed to open file: " + c.path;
        if (c.asText) {
            EXPECT_TRUE(throwsContaining<std::runtime_error>([&] { files.readFile(c.path); }, message));
            // getFileStream given the text cap as its limit refuses the same paths that readFile
            // does.
            EXPECT_FALSE(files.getFileStream(c.path, FileSystemInterface::kMaxTextFileBytes));
        }
        if (c.asImage) {
            EXPECT_TRUE(throwsContaining<std::runtime_error>([&] { files.readBinFile(c.path); }, message));
            EXPECT_FALSE(files.getFileStream(c.path));
            EXPECT_EQ(files.getFileSize(c.path), -1);
        }
    }
    EXPECT_EQ(files.getFileSize(sparseText), static_cast<int64_t>(FileSystemInterface::kMaxTextFileBytes + 1));
}

TEST_F(FileSystemInterfaceTest, AFailedWriteIsLoggedAndReported) {
    const std::string path = tmp / "no-such-dir/file.bin";
    LogCapture capture;
    // The missing parent directory is not created, so the write fails and leaves no file behind.
    EXPECT_FALSE(files.writeBinFile(path, {'x'}));
    EXPECT_FALSE(fs::exists(path));
    // Neither message has a space after its colon, unlike the open-failure message.
    EXPECT_TRUE(capture.hasLine("DEBUG", "Writing to:" + path)) << capture.text();
    EXPECT_TRUE(capture.hasLine("ERROR", "Error writing file:" + path)) << capture.text();
}

}  // namespace
