#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace torvex {

// A result archive that would unpack to more than this is refused.
inline constexpr std::uint64_t kMaxUnpackedResultBytes = std::uint64_t{1} << 30;

// Installs a finished build's result archive (the payload of a "DONE" poll):
// writes it byte for byte to `archivePath`, unpacks it into a fresh directory
// next to `buildDir`, checks that it holds a non-empty "Torvex.bin" and an
// "interface.yml", and only then puts it in the place of `buildDir`.
//
// Entries with absolute names or ".." components are skipped and reported on
// standard error. Refused as a whole, with the reason on standard error: an
// archive that cannot be saved whole, cannot be opened, holds two entries that
// land on one file, has an entry that
// cannot be unpacked and written whole (damaged data, a full disk, a directory
// that may not be written), declares or yields more than
// kMaxUnpackedResultBytes, lacks the two files, or whose interface.yml does
// not parse into a signal table; likewise when the project
// directory around `buildDir` no longer exists (it is never created again).
// Returns true when the new build is in place. On false the previous build
// directory is exactly as it was, and no staging directory or partly written
// archive is left. Never throws.
bool installResultArchive(const std::string& payload, const std::filesystem::path& archivePath,
                          const std::filesystem::path& buildDir);

// As installResultArchive, for an archive already received into
// `archivePath`; a refused archive is deleted.
bool installReceivedResultArchive(const std::filesystem::path& archivePath, const std::filesystem::path& buildDir);

// Removes the staging directories a killed run may have left beside `buildDir`.
void removeStaleStaging(const std::filesystem::path& buildDir);

}  // namespace torvex
