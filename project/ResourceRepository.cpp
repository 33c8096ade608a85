#include "project/ResourceRepository.h"

namespace torvex {

std::unique_ptr<std::ifstream> ResourceRepository::load(const std::string& url) const {
    // Project files are YAML texts; only signal logs are large.
    const bool text = url.size() >= 4 && url.compare(url.size() - 4, 4, ".yml") == 0;
    return fileSystem_.getFileStream(url, text ? FileSystemInterface::kMaxTextFileBytes
                                               : FileSystemInterface::kMaxBinaryFileBytes);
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
