#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace torvex::test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;  // name, content

// The interface file of a result archive a board can be driven with: one signal.
inline const std::string kOneSignalInterface =
    "translators:\n  - name: vout\n    type: Voltage\n    address: 0x0102\n    default_value: 0\n"
    "    w: false\n    public: true\n";

// A ZIP archive (stored, uncompressed) holding the entries under exactly these names.
std::string zipArchive(const ZipEntries& entries);

// The archive with the uncompressed size it declares for `name` replaced.
std::string withDeclaredSize(std::string archive, const std::string& name, std::uint32_t size);

struct UnzippedEntry {
    std::string name;
    std::string content;
    int compression;  // ZIP_CM_*
};

// The entries of an archive file in archive order.
std::vector<UnzippedEntry> unzip(const std::filesystem::path& archive);

}  // namespace torvex::test
