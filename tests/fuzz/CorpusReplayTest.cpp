// Replays every saved fuzz input (the seeds and the inputs of past findings)
// through its target's entry function, so ordinary and sanitizer builds keep
// checking them without clang's fuzzer. A broken property aborts the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FuzzTarget.h"

namespace fs = std::filesystem;

namespace torvex::fuzz {

namespace {

std::map<std::string, Entry>& targets() {
    static std::map<std::string, Entry> registered;
    return registered;
}

const fs::path kCorpus = TORVEX_FUZZ_CORPUS;

struct CorpusFile {
    std::string target;
    fs::path path;
};

void PrintTo(const CorpusFile& file, std::ostream* out) { *out << file.path.string(); }

std::vector<CorpusFile> corpusFiles() {
    std::vector<CorpusFile> files;
    for (const auto& [name, entry] : targets()) {
        std::error_code ec;
        for (const auto& file : fs::directory_iterator(kCorpus / name, ec)) {
            if (file.is_regular_file()) files.push_back({name, file.path()});
        }
    }
    std::sort(files.begin(), files.end(), [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
    return files;
}

std::string testName(const ::testing::TestParamInfo<CorpusFile>& info) {
    std::string name = info.param.target + "_" + info.param.path.filename().string();
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class CorpusReplay : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusReplay, InputKeepsEveryProperty) {
    std::ifstream in(GetParam().path, std::ios::binary);
    ASSERT_TRUE(in) << GetParam().path;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(targets().at(GetParam().target)(bytes.data(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusReplay, ::testing::ValuesIn(corpusFiles()), testName);

// A target without seeds, or a seed folder whose target was renamed, would
// silently replay nothing.
TEST(CorpusReplaySetup, EveryTargetHasSeedsAndEverySeedFolderATarget) {
    for (const auto& [name, entry] : targets()) {
        std::error_code ec;
        EXPECT_FALSE(fs::is_empty(kCorpus / name, ec) || ec) << "no seeds in " << (kCorpus / name);
    }
    for (const auto& folder : fs::directory_iterator(kCorpus)) {
        EXPECT_TRUE(targets().count(folder.path().filename().string())) << "no target reads " << folder.path();
    }
}

}  // namespace

bool registerTarget(const char* name, Entry entry) {
    return targets().emplace(name, entry).second;
}

}  // namespace torvex::fuzz
