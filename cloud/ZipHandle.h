#pragma once

#include <zip.h>

#include <memory>

namespace torvex {

// Owners for libzip objects. An archive still owned at scope exit is discarded
// (nothing written); zip_close() succeeded → release() the handle.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipEntryClose {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using ZipEntryHandle = std::unique_ptr<zip_file_t, ZipEntryClose>;

}  // namespace torvex
