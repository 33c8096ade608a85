/*
 * Resolves a block's file name against the project directory and reads that file through the file
 * system interface.
 */
#include "project/BlockSourceReader.h"

#include <filesystem>

namespace torvex {

std::string BlockSourceReader::resolve(const FileSystemInterface& fileSystem, const std::string& projectDirectory,
                                       const std::string& fileName) {
    // An empty directory, an empty name or an absolute path leaves the name as given.
    if (projectDirectory.empty() || fileName.empty() || std::filesystem::path(fileName).is_absolute()) {
        return fileName;
    }
    return fileSystem.joinPaths({projectDirectory, fileName});
}

std::string BlockSourceReader::read(const std::string& fileName) const {
    return fileSystem_.readFile(resolve(fileSystem_, projectDirectory_, fileName));
}

}  // namespace torvex
