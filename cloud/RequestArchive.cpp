/*
 * Packs a directory tree into a ZIP archive with libzip. The regular files are listed and sorted,
 * each is added as a deflated entry, and zip_close then writes the archive. Every failure throws
 * std::runtime_error, and some are also reported on standard error first.
 */
#include "cloud/RequestArchive.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud/ErrorLine.h"
#include "cloud/ZipHandle.h"
#include "log/Logger.h"

namespace fs = std::filesystem;

namespace torvex {

namespace {

constexpr zip_uint32_t kCompressionLevel = 9;

// Prints the text to standard error and throws the same text, so the caller's exception carries
// what was printed.
[[noreturn]] void failOnStandardError(const std::string& text) {
    writeErrorLine(text);
    throw std::runtime_error(text);
}

// Relative names of the regular files below `dir`, sorted so that the same
// netlist always gives the same archive.
std::vector<std::string> regularFilesBelow(const fs::path& dir) {
    std::vector<std::string> names;
    try {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
            // Names are relative to dir with '/' separators, so dir/sub/a.v becomes "sub/a.v".
            if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(dir).generic_string());
        }
    } catch (const fs::filesystem_error& e) {
        log << LogLevel::ERROR << "createZip : exception occurred" << std::endl;
        throw std::runtime_error(std::string("Could not list the files to pack: ") + e.what());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void addFile(zip_t* archive, const fs::path& file, const std::string& name) {
    zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
    zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        // A source that zip_file_add did not accept still belongs to the caller and must be freed
        // here.
        if (source) zip_source_free(source);
        failOnStandardError("Could not add file to ZIP: " + name);
    }
    // This only records deflate at level 9 for the entry; the compression itself happens at
    // zip_close.
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kCompressionLevel) != 0)
        failOnStandardError("Could not add file to ZIP: " + name);
}

}  // namespace

void packRequestArchive(const fs::path& sourceDir, const fs::path& archivePath) {
    std::error_code ec;
    if (!fs::is_directory(sourceDir, ec)) {
        std::string text = "Source directory does not exist: " + sourceDir.string();
        log << LogLevel::DEBUG << text << std::endl;
        throw std::runtime_error(text);
    }
    std::vector<std::string> names = regularFilesBelow(sourceDir);
    // An empty tree is refused before zip_open, so no empty archive is created.
    if (names.empty()) throw std::runtime_error("No files to pack in: " + sourceDir.string());

    int error = 0;
    ZipHandle archive(zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) failOnStandardError("Could not initialize ZIP writer");

    for (const std::string& name : names) addFile(archive.get(), sourceDir / name, name);

    // The files are read and compressed here; on failure libzip leaves no archive behind.
    if (zip_close(archive.get()) != 0) {
        log << LogLevel::DEBUG << "Could not finalize ZIP archive" << std::endl;
        // A failed zip_close leaves the archive open, so zip_strerror can still read it and
        // ZipDiscard frees it.
        throw std::runtime_error(std::string("Could not finalize ZIP archive: ") + zip_strerror(archive.get()));
    }
    // A successful zip_close has already freed the archive; release keeps ZipDiscard from freeing
    // it a second time.
    archive.release();
}

}  // namespace torvex
