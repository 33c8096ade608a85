/*
 * Builds ZIP fixtures with libzip, rewrites the uncompressed size an archive declares for one
 * entry, and reads archive files back into name, content and compression triples. zipArchive
 * writes into a temporary directory and returns the archive's bytes as a string. withDeclaredSize
 * edits those bytes in place by scanning for local and central directory header signatures. unzip
 * takes a file path, so an archive held as a string has to be written to disk before it can be
 * read back.
 */
#include "ZipFixtures.h"

#include <zip.h>

#include <cstring>
#include <stdexcept>

#include "Files.h"
#include "support/TempDirectory.h"

namespace torvex::test {

std::string zipArchive(const ZipEntries& entries) {
    TempDirectory dir;
    std::filesystem::path path = dir / "fixture.zip";
    int error = 0;
    // ZIP_TRUNCATE replaces any existing file; on failure `error` holds libzip's code, but only a
    // generic message is thrown.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open failed");
    for (const auto& [name, content] : entries) {
        // libzip reads this buffer later, at zip_close, and is told not to free it, so `entries`
        // must outlive the archive, which the reference parameter ensures for this call.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("zip_file_add failed for " + name);
        // Stored entries keep their content bytes unchanged inside the archive.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // Nothing reaches the file before zip_close; readFile runs while `dir` still exists, since the
    // directory goes away at the end of the function.
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    return readFile(path);
}

std::string withDeclaredSize(std::string archive, const std::string& name, std::uint32_t size) {
    // Little-endian 16-bit field: bytes 0x05 0x00 give 5.
    auto read16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(archive[at]) |
                                        static_cast<unsigned char>(archive[at + 1]) << 8);
    };
    // Writes `size` little-endian: 0x01020304 becomes bytes 04 03 02 01.
    auto write32 = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) archive[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    // Local header: size at 22, name length at 26, name at 30.
    // Central directory header: size at 24, name length at 28, name at 46.
    struct Header {
        const char* signature;
        std::size_t sizeAt, nameLengthAt, nameAt;
    };
    // Both the local and the central directory header of every entry named `name` get the new
    // size, so the two copies stay equal.
    for (const Header& header : {Header{"PK\x03\x04", 22, 26, 30}, Header{"PK\x01\x02", 24, 28, 46}}) {
        for (std::size_t at = archive.find(header.signature, 0, 4); at != std::string::npos;
             at = archive.find(header.signature, at + 4, 4)) {
            // The name bytes are compared over the length the header declares, and that length
            // must also equal the name's length.
            if (archive.compare(at + header.nameAt, read16(at + header.nameLengthAt), name) == 0 &&
                read16(at + header.nameLengthAt) == name.size())
                write32(at + header.sizeAt);
        }
    }
    return archive;
}

std::vector<UnzippedEntry> unzip(const std::filesystem::path& path) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) throw std::runtime_error("cannot open " + path.string());
    std::vector<UnzippedEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // Sized from the stat, so an entry that cannot be opened comes back as that many zero
        // bytes.
        std::string content(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (file) {
            zip_fread(file, content.data(), content.size());
            zip_fclose(file);
        }
        entries.push_back({stat.name, content, static_cast<int>(stat.comp_method)});
    }
    // The archive was opened read-only, so it is closed without writing anything.
    zip_discard(archive);
    return entries;
}

}  // namespace torvex::test
