#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "filesystem/FileSystemInterface.h"

namespace torvex {

// Moves the bytes of resource files: opens them for reading, tells their
// size, writes them (creating the directory first when it is missing).
class ResourceRepository {
public:
    explicit ResourceRepository(const FileSystemInterface& fileSystem) : fileSystem_(fileSystem) {}
    virtual ~ResourceRepository() = default;
    ResourceRepository(const ResourceRepository&) = delete;
    ResourceRepository& operator=(const ResourceRepository&) = delete;

    // The file opened for binary reading, or an empty pointer.
    std::unique_ptr<std::ifstream> load(const std::string& url) const;

    // The file's size in bytes, -1 when it cannot be opened.
    int64_t getSize(const std::string& url) const;

    // Writes the file, creating its directory and missing parents first.
    // False when the file could not be written (logged).
    bool save(const std::string& url, const std::vector<char>& bytes) const;

private:
    const FileSystemInterface& fileSystem_;
};

}  // namespace torvex
