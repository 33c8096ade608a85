/*
 * Reads the netlist out of an uploaded ZIP held in memory and writes the result ZIP holding the
 * image and the interface file. Both functions use libzip and pass their handles to unique_ptr
 * deleters, so early throws release them. Bad uploads raise DesignError, which reaches the client
 * as a build error; write failures raise std::runtime_error.
 */
#include "Archives.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

#include "NetlistLimits.h"

namespace torvex::buildd {

namespace {

// Discarding an archive drops its changes and frees it without writing anything, which is what an
// early exit needs.
struct Discard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct Close {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

}  // namespace

std::string readNetlistEntry(const std::string& archiveBytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archiveBytes.data(), archiveBytes.size(), 0, &error);
    // The buffer source is created with freep 0, so it borrows archiveBytes and never frees it;
    // that buffer lives until the function returns.
    std::unique_ptr<zip_t, Discard> archive(source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
    zip_error_fini(&error);
    if (!archive) {
        // The open failed and the archive did not take the source, so it is freed here.
        if (source) zip_source_free(source);
        throw DesignError("the upload is not a ZIP archive");
    }

    zip_int64_t index = zip_name_locate(archive.get(), "netlist.yml", 0);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        throw DesignError("the upload holds no netlist.yml");
    // Checked before the string is sized, so a declared size of many gigabytes never allocates.
    if (stat.size > kMaxNetlistBytes) throw DesignError("netlist.yml is too large");
    // The declared size may lie: never more is read than it says.

    std::unique_ptr<zip_file_t, Close> entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
    // Sized exactly to the declared size. A short read, where the entry holds less than it claims,
    // fails the comparison below and is refused.
    std::string text(stat.size, '\0');
    if (!entry || zip_fread(entry.get(), text.data(), text.size()) != static_cast<zip_int64_t>(text.size()))
        throw DesignError("netlist.yml cannot be read from the upload");
    return text;
}

void writeResultArchive(const std::filesystem::path& path, const GeneratedDesign& design) {
    int code = 0;
    // ZIP_TRUNCATE replaces any existing file at the path rather than adding to it.
    std::unique_ptr<zip_t, Discard> archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) throw std::runtime_error("cannot create " + path.string());

    auto add = [&](const char* name, const std::string& bytes) {
        // The source borrows bytes without copying them, so design must outlive zip_close, which
        // is when the data is written.
        zip_source_t* source = zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0);
        if (!source || zip_file_add(archive.get(), name, source, ZIP_FL_ENC_UTF_8) < 0) {
            if (source) zip_source_free(source);
            throw std::runtime_error(std::string("cannot add ") + name + " to " + path.string());
        }
    };
    add("Torvex.bin", design.image);
    add("interface.yml", design.interfaceYml);
    // On failure the archive stays open, and the Discard deleter frees it.
    if (zip_close(archive.get()) != 0) throw std::runtime_error("cannot write " + path.string());
    // A successful zip_close has already freed the archive, so ownership is dropped to keep the
    // deleter from freeing it a second time.
    archive.release();
}

}  // namespace torvex::buildd
