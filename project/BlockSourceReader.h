#pragma once

#include <string>

#include "catalog/CircuitItemFactory.h"
#include "filesystem/FileSystemInterface.h"

namespace torvex {

// Reads the source files of Verilog and C blocks through the file system.
// A block's "FileName" may be absolute, or relative to the directory of the
// project it belongs to, so that a project can be moved or shared.
class BlockSourceReader {
public:
    explicit BlockSourceReader(const FileSystemInterface& fileSystem, std::string projectDirectory = {})
        : fileSystem_(fileSystem), projectDirectory_(std::move(projectDirectory)) {}

    // Relative names are read from this directory from now on (as given
    // when it is empty).
    void setProjectDirectory(std::string directory) { projectDirectory_ = std::move(directory); }
    const std::string& projectDirectory() const { return projectDirectory_; }

    // The file a block's "FileName" designates.
    static std::string resolve(const FileSystemInterface& fileSystem, const std::string& projectDirectory,
                               const std::string& fileName);

    // The whole text; throws std::runtime_error("Failed to open file: " + path).
    std::string read(const std::string& fileName) const;

    // A reader for the circuit item factory that calls read() on this object,
    // which must outlive the factory.
    SourceReader asSourceReader() const {
        return [this](const std::string& fileName) { return read(fileName); };
    }

private:
    const FileSystemInterface& fileSystem_;
    std::string projectDirectory_;
};

}  // namespace torvex
