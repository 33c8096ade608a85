#include "project/ResourceRepository.h"

namespace torvex {

std::unique_ptr<std::ifstream> ResourceRepository::load(const std::string& url) const {
    return fileSystem_.getFileStream(url);
}

int64_t ResourceRepository::getSize(const std::string& url) const { return fileSystem_.getFileSize(url); }

bool ResourceRepository::save(const std::string& url, const std::vector<char>& bytes) const {
    // The parent, not getDirectoryPath: a file name without an extension
    // must not become a directory in place of the file.
    const std::string directory = fileSystem_.getParentPath(url);
    if (!directory.empty() && !fileSystem_.pathExists(directory)) fileSystem_.createDirectory(directory);
    return fileSystem_.writeBinFile(url, bytes);
}

}  // namespace torvex
