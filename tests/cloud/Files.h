/*
 * Binary file helpers for tests: writeFile creates the parent directories and replaces a file with
 * exact bytes, readFile returns a file's bytes, and snapshot maps every regular file below a
 * directory to its contents.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace torvex::test {

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every regular file below `dir` by its relative name, with its contents.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    // A missing directory gives an empty map instead of an iterator error.
    if (!std::filesystem::exists(dir)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        // Keys are relative to dir with forward slashes, e.g. sub/a.bin.
        if (entry.is_regular_file()) files[entry.path().lexically_relative(dir).generic_string()] = readFile(entry.path());
    }
    return files;
}

}  // namespace torvex::test
