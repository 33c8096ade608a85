#pragma once

#include <filesystem>
#include <string>

#include "DesignGenerator.h"

namespace torvex::buildd {

// The text of "netlist.yml" at the root of an uploaded request archive.
// Throws DesignError when the upload is not a ZIP archive or lacks the file.
std::string readNetlistEntry(const std::string& archiveBytes);

// Writes the result archive of a finished build: "Torvex.bin" and "interface.yml".
// Throws std::runtime_error when the file cannot be written.
void writeResultArchive(const std::filesystem::path& path, const GeneratedDesign& design);

}  // namespace torvex::buildd
