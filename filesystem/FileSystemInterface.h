#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace torvex {

// The one place that touches the file system: path arithmetic, existence
// tests, directory listing, whole-file reads and writes, deletion. Paths are
// UTF-8 strings. The object holds no state, so any instance serves any caller
// and concurrent calls are as safe as the file system itself.
class FileSystemInterface {
public:
    FileSystemInterface() = default;
    virtual ~FileSystemInterface() = default;

    // True when the path names anything (file, directory, any other object).
    // A status query failing for a reason other than "not found" throws
    // std::filesystem::filesystem_error.
    bool pathExists(const std::string& path) const;

    // True when the path names a directory (or a link to one).
    bool isDirectory(const std::string& path) const;

    // Appends the components with the platform's append rule (an absolute
    // component replaces what precedes it); every backslash becomes "/".
    std::string joinPaths(const std::vector<std::string>& components) const;

    // The path without its last component.
    std::string getParentPath(const std::string& path) const;

    // The last component without its extension ("my.proj" gives "my"); empty
    // when the path ends in a separator.
    std::string getFileName(const std::string& path) const;

    // The last component in full ("my.proj" stays "my.proj").
    std::string getLastPathComponent(const std::string& path) const;

    // The path made absolute against the working directory, with "." and ".."
    // resolved lexically and no trailing separator (except for a bare root).
    std::string getAbsolutePath(const std::string& path) const;

    // The directory a path designates. A missing path counts as a file when
    // its last component has an extension (out/netlist.yml gives out) and as
    // a directory otherwise; an existing regular file gives its parent.
    std::string getDirectoryPath(const std::string& path) const;

    // Creates the directory and its missing parents. False when the path
    // already exists.
    bool createDirectory(const std::string& path) const;

    // Removes a directory with its content, or a regular file. False when the
    // path does not exist or the removal failed (both logged).
    bool deleteRecursively(const std::string& path) const;

    // Names (file stems) of the regular files directly inside the directory
    // whose extension is exactly "." + extension (any file when extension is
    // empty), in ascending byte order so that listings are reproducible.
    // A missing directory is created first.
    std::vector<std::string> listFiles(const std::string& directory, const std::string& extension) const;

    // Every read takes regular files only (a FIFO, a device or a directory is
    // refused without blocking) up to a size cap of its kind; a refusal is
    // logged and counts as a file that cannot be opened.
    static constexpr uint64_t kMaxTextFileBytes = uint64_t{64} << 20;     // sources, project and interface files
    static constexpr uint64_t kMaxBinaryFileBytes = uint64_t{1} << 30;    // design images, signal logs

    // The whole file: a text up to kMaxTextFileBytes, binary up to
    // kMaxBinaryFileBytes. Throws std::runtime_error("Failed to open file: "
    // + path) when it cannot be opened or read.
    std::string readFile(const std::string& path) const;
    std::vector<char> readBinFile(const std::string& path) const;

    // Creates or truncates the file and writes all bytes. Never throws; a
    // failure is logged as "Error writing file:" + path and gives false.
    bool writeBinFile(const std::string& path, const std::vector<char>& bytes) const;

    // The file opened for binary reading, or an empty pointer.
    std::unique_ptr<std::ifstream> getFileStream(const std::string& path,
                                                 uint64_t maxBytes = kMaxBinaryFileBytes) const;

    // The file's size in bytes, or -1 when it cannot be opened (or is refused).
    int64_t getFileSize(const std::string& path) const;
};

}  // namespace torvex
