/*
 * Tests ResourceService, which reads a file through a ResourceParser into a ResourceDTO and writes
 * a DTO, or a fresh resource, through a ResourceSerializer. It also tests how ResourceCache builds
 * keys and erases entries. The fake parser copies the raw bytes it is handed into the resource's
 * path root, and the fake serializer writes that root back out, so the tests see exactly which
 * bytes passed through the service. Each failure path is expected to log an ERROR line and report
 * null or false rather than throw.
 */
#include "project/ResourceService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "project/ResourceCache.h"
#include "support/LogCapture.h"
#include "support/TempDirectory.h"

using torvex::FileSystemInterface;
using torvex::Resource;
using torvex::ResourceCache;
using torvex::ResourceDTO;
using torvex::ResourcePath;
using torvex::ResourceRepository;
using torvex::ResourceService;
using torvex::test::LogCapture;
using torvex::test::TempDirectory;

namespace {

// Reads the whole stream into the resource's path root, or fails as told.
class FakeParser : public torvex::ResourceParser {
public:
    // Read returns a resource holding the bytes, Nothing returns null without an error, and Throw
    // throws from parse.
    enum class Outcome { Read, Nothing, Throw };
    explicit FakeParser(Outcome outcome) : outcome_(outcome) {}

    std::unique_ptr<Resource> parse(std::ifstream& stream, uint64_t size) override {
        // Recorded before any outcome, so the test can compare it with the file size.
        seenSize = size;
        if (outcome_ == Outcome::Throw) throw std::runtime_error("Invalid format for complex number.");
        if (outcome_ == Outcome::Nothing) return nullptr;
        auto resource = std::make_unique<Resource>();
        // Reads the stream from its current position to the end, so a stream not at its start, or
        // one that altered bytes, would show in the copy.
        resource->path.root.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        return resource;
    }

    uint64_t seenSize = 0;

private:
    Outcome outcome_;
};

// Writes the resource's path root, or throws when it is "throw".
class FakeSerializer : public torvex::ResourceSerializer {
public:
    // A root of "throw" makes serialize throw, so a save can fail inside the serializer itself.
    std::vector<char> serialize(const Resource& resource) override {
        if (resource.path.root == "throw") throw std::runtime_error("cannot write that");
        return {resource.path.root.begin(), resource.path.root.end()};
    }
    // The overload with no arguments serves create and yields the fixed bytes "new".
    std::vector<char> serialize() override { return {'n', 'e', 'w'}; }
};

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ResourceServiceTest : public ::testing::Test {
protected:
    TempDirectory tmp;
    FileSystemInterface fileSystem;
    ResourceRepository repository{fileSystem};
    ResourceService service{repository};
};

TEST_F(ResourceServiceTest, LoadReportsEachOutcomeItsOwnWay) {
    // The NUL and CRLF bytes would be cut or changed by a text-mode or string-based read, so a
    // byte-exact copy shows binary reading.
    const std::string file = tmp.write("circuit/main.yml", std::string("a\0b\r\n", 5));
    struct Case {
        const char* label;
        std::string url;
        FakeParser::Outcome outcome;
        bool dto, resource;
        std::string errorLine;
    };
    // A null resource from the parser still yields a DTO and logs nothing; a throw, a missing file
    // or a directory each yield no DTO and one ERROR line, a directory being reported like a
    // missing file.
    const Case cases[] = {
        {"read", file, FakeParser::Outcome::Read, true, true, ""},
        {"parser gives nothing", file, FakeParser::Outcome::Nothing, true, false, ""},
        {"parser throws", file, FakeParser::Outcome::Throw, false, false,
         "Error loading resource: Invalid format for complex number."},
        {"no such file", tmp / "circuit/gone.yml", FakeParser::Outcome::Read, false, false,
         "Error loading resource: Failed to open file: " + (tmp / "circuit/gone.yml").string()},
        {"a directory", tmp / "circuit", FakeParser::Outcome::Read, false, false,
         "Error loading resource: Failed to open file: " + (tmp / "circuit").string()},
    };
    for (const Case& c : cases) {
        LogCapture capture(torvex::LogLevel::ERROR);
        FakeParser parser(c.outcome);
        std::unique_ptr<ResourceDTO> dto = service.load(parser, c.url);
        EXPECT_EQ(dto != nullptr, c.dto) << c.label;
        if (dto) {
            EXPECT_EQ(dto->resource != nullptr, c.resource) << c.label;
        }
        if (c.errorLine.empty()) {
            EXPECT_EQ(capture.text(), "") << c.label;
        } else {
            EXPECT_TRUE(capture.hasLine("ERROR", c.errorLine)) << c.label << ": " << capture.text();
        }
        // The size handed to the parser must equal the file's 5 bytes.
        if (c.resource) {
            EXPECT_EQ(dto->resource->path.root, std::string("a\0b\r\n", 5)) << "binary mode, from the start";
            EXPECT_EQ(parser.seenSize, 5u);
        }
    }
}

TEST_F(ResourceServiceTest, SaveAndCreateWriteTheSerializedBytesCreatingTheDirectory) {
    const std::string saved = tmp / "p/configuration/new.yml";
    // Three missing directory levels must be created before the write.
    const std::string created = tmp / "p/logsetup/deep/er/empty.yml";
    FakeSerializer serializer;
    // The content to save is carried in the resource's path root, which FakeSerializer writes out.
    auto dto = ResourceDTO(std::make_shared<Resource>(ResourcePath({}, "signals: {a: 1}", "")));

    LogCapture capture(torvex::LogLevel::DEBUG);
    EXPECT_TRUE(service.save(serializer, saved, dto));
    EXPECT_TRUE(service.create(serializer, created));
    EXPECT_EQ(contentOf(saved), "signals: {a: 1}");
    EXPECT_EQ(contentOf(created), "new");

    const std::vector<std::string> lines = capture.lines();
    // The serialized bytes are logged on the line right after "Serialized data:", so the check
    // reads the next line.
    auto at = std::find(lines.begin(), lines.end(), "[DEBUG] Serialized data:");
    ASSERT_NE(at, lines.end()) << capture.text();
    ASSERT_NE(std::next(at), lines.end());
    EXPECT_EQ(*std::next(at), "[DEBUG] signals: {a: 1}");
    EXPECT_TRUE(capture.hasLine("DEBUG", "Serialized new data:"));
}

TEST_F(ResourceServiceTest, FailedSavesSayWhyAndReportFalse) {
    // A directory at the target path makes the file write itself fail.
    tmp.mkdir("occupied.yml");
    FakeSerializer serializer;
    struct Case {
        const char* label;
        ResourceDTO dto;
        std::string url, messagePart;
    };
    // Failures come from the serializer, from a DTO without a resource and from the file write;
    // each message starts with "Error saving resource:".
    const Case cases[] = {
        {"serializer throws", ResourceDTO(std::make_shared<Resource>(ResourcePath({}, "throw", ""))), tmp / "a.yml",
         "Error saving resource: cannot write that"},
        {"no resource", ResourceDTO(), tmp / "b.yml", "Error saving resource: there is no resource to write to"},
        {"file cannot be written", ResourceDTO(std::make_shared<Resource>()), tmp / "occupied.yml",
         "Error saving resource: could not write " + (tmp / "occupied.yml").string()},
    };
    for (const Case& c : cases) {
        LogCapture capture(torvex::LogLevel::ERROR);
        EXPECT_FALSE(service.save(serializer, c.url, c.dto)) << c.label;
        EXPECT_NE(capture.text().find(c.messagePart), std::string::npos) << c.label << ": " << capture.text();
    }
    // Failed saves leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(tmp / "a.yml"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "b.yml"));
}

TEST(ResourceCacheTest, KeysJoinTheSegmentsAndAProjectKeyCoversItsResources) {
    struct Case {
        std::vector<std::string> segments;
        std::string key;
    };
    // Keys are "/" followed by each segment and a "/", so the empty path is "/" and a segment
    // containing "/" is not escaped.
    const Case cases[] = {
        {{}, "/"},
        {{"projects", "demo"}, "/projects/demo/"},
        {{"projects", "demo", "circuit", "main"}, "/projects/demo/circuit/main/"},
        {{"projects", "a/b"}, "/projects/a/b/"},  // not escaped: collides with ("projects", "a", "b")
    };
    for (const Case& c : cases) EXPECT_EQ(ResourceCache<int>::pathToHash(c.segments), c.key);

    ResourceCache<int> cache;
    cache.store("/projects/demo/", 1);
    cache.store("/projects/demo/circuit/main/", 2);
    cache.store("/projects/demo2/", 3);
    std::shared_ptr<const int> kept = cache.find("/projects/demo/");
    // eraseUnder removes every key starting with the given prefix; the trailing slash keeps
    // "/projects/demo2/" out, so 2 entries go and 1 stays.
    EXPECT_EQ(cache.eraseUnder(ResourceCache<int>::pathToHash({"projects", "demo"})), 2u);
    EXPECT_EQ(cache.find("/projects/demo/"), nullptr);
    ASSERT_NE(cache.find("/projects/demo2/"), nullptr);
    // kept shares ownership with the cache, so the value survives erasure of its entry.
    EXPECT_EQ(*kept, 1) << "a caller's share outlives the entry";
}

}  // namespace
