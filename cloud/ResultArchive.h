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
// Entries with absolute names or ".." components are skipped, like entries
// that cannot be read or written; each is reported on standard error. An
// archive that cannot be opened, declares or yields more than
// kMaxUnpackedResultBytes, or lacks the two files is refused as a whole.
// Returns true when the new build is in place. On false the previous build
// directory is exactly as it was. Never throws.
bool installResultArchive(const std::string& payload, const std::filesystem::path& archivePath,
                          const std::filesystem::path& buildDir);

}  // namespace torvex
