#pragma once

#include <filesystem>

namespace torvex {

// Packs every regular file below `sourceDir` into a new ZIP archive at
// `archivePath` (deflate level 9, entry names relative to `sourceDir` with "/"
// separators, in name order; directories appear only through their files).
// Throws std::runtime_error when the directory is missing or empty or the
// archive cannot be written completely: a partial netlist is never uploaded.
// No file is left at `archivePath` after a failure.
void packRequestArchive(const std::filesystem::path& sourceDir, const std::filesystem::path& archivePath);

}  // namespace torvex
