// The result archive of a finished build, as the service sent it: any bytes.
//
// It is installed into a project that already holds a build, a few levels
// below a fresh sandbox directory. Whatever the archive holds:
//   - nothing is written outside the project's build directory: the sandbox
//     ends up holding only the project's build and the received archive, and
//     no entry name that leads out of the build directory names a file that
//     appeared during the install;
//   - a refused archive leaves the previous build exactly as it was;
//   - an installed one holds a non-empty Torvex.bin and an interface.yml.

#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "cloud/ResultArchive.h"
#include "tests/support/TempDirectory.h"

using namespace torvex;
namespace fs = std::filesystem;

namespace {

using Snapshot = std::map<std::string, std::string>;

const Snapshot kPreviousBuild{{"Torvex.bin", "previous image"}, {"interface.yml", "translators: []\n"}};

Snapshot snapshot(const fs::path& dir) {
    Snapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_directory()) {
            files[name + "/"] = "";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

void writeFiles(const fs::path& dir, const Snapshot& files) {
    for (const auto& [name, content] : files) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << content;
    }
}

// The names of the archive's entries, read independently of the code under test.
std::vector<std::string> entryNames(const fs::path& archive) {
    std::vector<std::string> names;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (!zip) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        if (const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0)) names.emplace_back(name);
    }
    zip_discard(zip);
    return names;
}

bool existsNow(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool isInside(const fs::path& path, const fs::path& dir) {
    const fs::path relative = path.lexically_normal().lexically_relative(dir.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

TORVEX_FUZZ_TARGET(result_archive) {
    const std::string payload(fuzz::asText(data, size));
    torvex::test::TempDirectory sandbox;
    const fs::path project = sandbox.path() / "a" / "b" / "project";
    const fs::path build = project / "build";
    const fs::path archive = project / "tmp" / "build.zip";
    writeFiles(build, kPreviousBuild);

    // Files that exist before the install are no evidence of an escape.
    std::vector<std::string> names;
    std::set<fs::path> existedBefore;
    {
        std::ofstream(sandbox.path() / "probe.zip", std::ios::binary) << payload;
        names = entryNames(sandbox.path() / "probe.zip");
        fs::remove(sandbox.path() / "probe.zip");
        for (const std::string& name : names) {
            const fs::path target = (build / name).lexically_normal();
            if (existsNow(target)) existedBefore.insert(target);
        }
    }

    const bool installed = installResultArchive(payload, archive, build);

    for (const std::string& name : names) {
        const fs::path target = (build / name).lexically_normal();
        if (isInside(target, build) || existedBefore.count(target)) continue;
        fuzz::check(!existsNow(target), "an entry was written outside the build directory: " + name);
    }
    std::set<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(sandbox.path())) {
        if (!isInside(entry.path(), build)) left.insert(fs::relative(entry.path(), sandbox.path()).string());
    }
    // The received archive stays only with the build it installed.
    std::set<std::string> expected{"a", "a/b", "a/b/project", "a/b/project/tmp"};
    if (installed) expected.insert("a/b/project/tmp/build.zip");
    if (left != expected) {
        std::string listed;
        for (const std::string& name : left) listed += " " + name;
        fuzz::fail("the install left files beside the build directory:" + listed);
    }

    const Snapshot now = snapshot(build);
    if (!installed) {
        fuzz::check(now == kPreviousBuild, "a refused archive changed the previous build");
        return 0;
    }
    fuzz::check(now.count("Torvex.bin") && !now.at("Torvex.bin").empty() && now.count("interface.yml"),
                "an installed build without a design image or an interface file");
    return 0;
}
