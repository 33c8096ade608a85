#include "cloud/ResultArchive.h"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "cloud/ErrorLine.h"
#include "cloud/RandomNames.h"
#include "cloud/ZipHandle.h"
#include "formats/ProjectInterfaceParser.h"

namespace fs = std::filesystem;

namespace torvex {

namespace {

// ".build-new-", ".build-old-": the start of a staging directory's name.
std::string stagingPrefix(const fs::path& buildDir, const char* role) {
    return "." + buildDir.filename().string() + "-" + role + "-";
}

// A directory beside the build directory, removed again unless committed.
class SiblingDirectory {
public:
    SiblingDirectory(const fs::path& buildDir, const char* role)
        : path_(buildDir.parent_path() / (stagingPrefix(buildDir, role) + generateArchiveName().substr(0, 12))) {}
    ~SiblingDirectory() {
        if (!owned_) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    SiblingDirectory(const SiblingDirectory&) = delete;
    SiblingDirectory& operator=(const SiblingDirectory&) = delete;

    const fs::path& path() const { return path_; }
    void create() {
        fs::create_directory(path_);
        owned_ = true;
    }
    void takeOwnership() { owned_ = true; }
    void release() { owned_ = false; }

private:
    fs::path path_;
    bool owned_ = false;
};

// Creates `relative`'s directories below `base` one by one, never `base` or
// anything above it: a project that has gone away must not reappear.
bool createDirectoriesBelow(const fs::path& base, const fs::path& relative) {
    fs::path path = base;
    std::error_code ec;
    for (const fs::path& component : relative) {
        path /= component;
        fs::create_directory(path, ec);
        if (ec) return false;
    }
    return true;
}

// The received archive, written whole or not at all. Its directory is created
// if missing, not its parents.
bool writeArchive(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    fs::create_directory(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) return true;
    writeErrorLine("Could not write file: " + path.string());
    fs::remove(path, ec);
    return false;
}

// Names are joined to the unpack directory: nothing may lead outside it.
bool isSafeEntryName(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    std::istringstream components(name);
    std::string component;
    while (std::getline(components, component, '/')) {
        if (component == "..") return false;
    }
    return true;
}

std::string tooLargeMessage() {
    return "Result archive unpacks to more than " + std::to_string(kMaxUnpackedResultBytes) + " bytes; refused";
}

// The file an entry name lands on: "a//b/", "./a/b" and "a/b" are one.
std::string landingName(const std::string& name) {
    std::string normal = fs::path(name).lexically_normal().string();
    while (!normal.empty() && normal.back() == '/') normal.pop_back();
    return normal;
}

// Before anything is unpacked: the declared sizes summed, and no two entries
// that would land on one file (the later would silently replace the earlier).
bool declaresAcceptableEntries(zip_t* archive) {
    zip_int64_t count = zip_get_num_entries(archive, 0);
    std::uint64_t total = 0;
    std::set<std::string> names;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
        // Names leading outside are skipped when unpacking, so they land nowhere.
        if ((stat.valid & ZIP_STAT_NAME) && isSafeEntryName(stat.name) && !names.insert(landingName(stat.name)).second) {
            writeErrorLine("Result archive holds two entries for " + landingName(stat.name) + "; refused");
            return false;
        }
        if (!(stat.valid & ZIP_STAT_SIZE)) continue;
        if (stat.size > kMaxUnpackedResultBytes - total) {
            writeErrorLine(tooLargeMessage());
            return false;
        }
        total += stat.size;
    }
    return true;
}

class Unpacker {
public:
    Unpacker(zip_t* archive, const fs::path& target) : archive_(archive), target_(target) {}

    // False when an entry could not be unpacked whole (a damaged entry, a
    // failed write) or the archive turned out larger than allowed: a design
    // image cut short must never pass for a build. Entries with names leading
    // outside are skipped.
    bool unpackAll() {
        zip_int64_t count = zip_get_num_entries(archive_, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            if (!unpackEntry(static_cast<zip_uint64_t>(i))) return false;
        }
        return true;
    }

private:
    bool unpackEntry(zip_uint64_t index) {
        zip_stat_t stat;
        if (zip_stat_index(archive_, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            writeErrorLine("Failed to get file stat for file " + std::to_string(index));
            return false;
        }
        std::string name = stat.name;
        if (!isSafeEntryName(name)) {
            writeErrorLine("Refused archive entry outside the build directory: " + name);
            return true;
        }
        fs::path destination = target_ / name;
        fs::path directory = name.back() == '/' ? fs::path(name) : fs::path(name).parent_path();
        if (!createDirectoriesBelow(target_, directory)) {
            writeErrorLine("Failed to create directory: " + (target_ / directory).string());
            return false;
        }
        if (name.back() == '/') return true;
        std::ofstream out(destination, std::ios::binary | std::ios::trunc);
        if (!out) {
            writeErrorLine("Failed to open file for writing: " + destination.string());
            return false;
        }
        ZipEntryHandle entry(zip_fopen_index(archive_, index, 0));
        if (!entry) {
            writeErrorLine("Failed to extract file: " + name);
            return false;
        }
        return copyEntry(entry.get(), out, name, destination);
    }

    bool copyEntry(zip_file_t* entry, std::ofstream& out, const std::string& name, const fs::path& destination) {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
            if (got < 0) {  // also a checksum that does not match
                writeErrorLine("Failed to extract file: " + name);
                return false;
            }
            if (got == 0) break;
            // The declared sizes were checked already; this catches an archive that lies about them.
            if (static_cast<std::uint64_t>(got) > kMaxUnpackedResultBytes - unpacked_) {
                writeErrorLine(tooLargeMessage());
                return false;
            }
            unpacked_ += static_cast<std::uint64_t>(got);
            out.write(buffer.data(), got);
        }
        out.close();
        if (out) return true;
        writeErrorLine("Failed to write file: " + destination.string());
        return false;
    }

    zip_t* archive_;
    fs::path target_;
    std::uint64_t unpacked_ = 0;
};

// An interface file the board can be driven with: it parses and declares signals.
bool declaresSignals(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    try {
        std::unique_ptr<ProjectInterface> parsed = ProjectInterfaceParser().parseStream(in);
        return parsed && !parsed->signals.empty();
    } catch (const std::exception&) {
        return false;
    }
}

bool holdsDesign(const fs::path& dir) {
    std::error_code ec;
    fs::path image = dir / "Torvex.bin";
    fs::path interface = dir / "interface.yml";
    bool imageOk = fs::is_regular_file(image, ec) && fs::file_size(image, ec) > 0 && !ec;
    bool interfaceOk = fs::is_regular_file(interface, ec);
    if (!imageOk || !interfaceOk) {
        writeErrorLine("Result archive lacks a non-empty Torvex.bin or an interface.yml; the previous build is kept");
        return false;
    }
    if (!declaresSignals(interface)) {
        writeErrorLine("Result archive's interface.yml declares no readable signal table; the previous build is kept");
        return false;
    }
    return true;
}

// Puts `fresh` in the place of `buildDir`; the old build is moved aside first
// and moved back if the second step fails.
void swapIn(SiblingDirectory& fresh, const fs::path& buildDir) {
    SiblingDirectory previous(buildDir, "old");
    bool hadPrevious = fs::exists(fs::symlink_status(buildDir));
    if (hadPrevious) fs::rename(buildDir, previous.path());
    try {
        fs::rename(fresh.path(), buildDir);
    } catch (...) {
        std::error_code ec;
        if (hadPrevious) fs::rename(previous.path(), buildDir, ec);
        throw;
    }
    fresh.release();
    if (hadPrevious) previous.takeOwnership();  // removed on leaving
}

bool installFromArchive(const fs::path& archivePath, const fs::path& buildDir) {
    try {
        std::error_code ec;
        if (!fs::is_directory(buildDir.parent_path(), ec)) {
            writeErrorLine("Project directory no longer exists: " + buildDir.parent_path().string());
            return false;
        }

        int error = 0;
        ZipHandle archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &error));
        if (!archive) {
            writeErrorLine("Could not initialize ZIP reader for file: " + archivePath.string());
            return false;
        }
        if (!declaresAcceptableEntries(archive.get())) return false;

        SiblingDirectory fresh(buildDir, "new");
        fresh.create();
        if (!Unpacker(archive.get(), fresh.path()).unpackAll()) return false;
        if (!holdsDesign(fresh.path())) return false;
        swapIn(fresh, buildDir);
        return true;
    } catch (const std::exception& e) {
        writeErrorLine(std::string("Could not install the build result: ") + e.what());
        return false;
    }
}

}  // namespace

bool installResultArchive(const std::string& payload, const fs::path& archivePath, const fs::path& buildDir) {
    std::error_code ec;
    if (!fs::is_directory(buildDir.parent_path(), ec)) {
        writeErrorLine("Project directory no longer exists: " + buildDir.parent_path().string());
        return false;
    }
    try {
        if (!writeArchive(archivePath, payload)) return false;
    } catch (const std::exception& e) {
        writeErrorLine(std::string("Could not install the build result: ") + e.what());
        return false;
    }
    return installReceivedResultArchive(archivePath, buildDir);
}

bool installReceivedResultArchive(const fs::path& archivePath, const fs::path& buildDir) {
    bool installed = installFromArchive(archivePath, buildDir);
    std::error_code ec;
    if (!installed) fs::remove(archivePath, ec);
    return installed;
}

void removeStaleStaging(const fs::path& buildDir) {
    std::error_code ec;
    const std::string newer = stagingPrefix(buildDir, "new");
    const std::string older = stagingPrefix(buildDir, "old");
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(buildDir.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(newer, 0) == 0 || name.rfind(older, 0) == 0) stale.push_back(it->path());
    }
    for (const fs::path& path : stale) fs::remove_all(path, ec);
}

}  // namespace torvex
