#include "filesystem/FileSystemInterface.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "log/Logger.h"

namespace torvex {

namespace fs = std::filesystem;

namespace {

// Our strings hold UTF-8; the platform's path type may not (Windows).
fs::path toPath(const std::string& utf8) {
#ifdef _WIN32
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return fs::path(utf8);
#endif
}

std::string toUtf8(const fs::path& path) {
#ifdef _WIN32
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

// A descriptor closed on leaving.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens without blocking (a FIFO would wait for a writer) and keeps the file
// only when it is a regular file of at most `maxBytes`: a device, a FIFO or a
// huge sparse file is never read. Its size goes to `size`.
FileDescriptor openRegularFile(const std::string& path, uint64_t maxBytes, uint64_t& size) {
    FileDescriptor fd(::open(toPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) return FileDescriptor(-1);
    if (!S_ISREG(status.st_mode)) {
        log << LogLevel::ERROR << "Not a regular file: " << path << std::endl;
        return FileDescriptor(-1);
    }
    size = static_cast<uint64_t>(status.st_size);
    if (size > maxBytes) {
        log << LogLevel::ERROR << "File larger than " << maxBytes << " bytes: " << path << std::endl;
        return FileDescriptor(-1);
    }
    return fd;
}

// An input stream on a regular file within the size cap.
std::unique_ptr<std::ifstream> openForReading(const std::string& path, std::ios::openmode mode, uint64_t maxBytes) {
    uint64_t size = 0;
    FileDescriptor checked = openRegularFile(path, maxBytes, size);
    if (checked.get() < 0) return nullptr;
#ifdef __linux__
    // Opened through the checked descriptor: the path may name another file
    // (a FIFO, say) by now.
    auto stream = std::make_unique<std::ifstream>("/proc/self/fd/" + std::to_string(checked.get()), mode);
#else
    auto stream = std::make_unique<std::ifstream>(toPath(path), mode);
#endif
    if (!stream->is_open() || stream->fail()) return nullptr;
    return stream;
}

[[noreturn]] void throwUnreadable(const std::string& path) {
    throw std::runtime_error("Failed to open file: " + path);
}

// The whole content of a regular file within the size cap, read through the
// descriptor that was checked; never more than the size it had then.
template <class Bytes>
Bytes readWhole(const std::string& path, uint64_t maxBytes) {
    uint64_t size = 0;
    FileDescriptor fd = openRegularFile(path, maxBytes, size);
    if (fd.get() < 0) throwUnreadable(path);
    Bytes bytes(static_cast<size_t>(size), 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throwUnreadable(path);
        done += static_cast<size_t>(got);
    }
    return bytes;
}

}  // namespace

bool FileSystemInterface::pathExists(const std::string& path) const {
    return fs::exists(fs::status(toPath(path)));
}

bool FileSystemInterface::isDirectory(const std::string& path) const {
    std::error_code ignored;
    return fs::is_directory(toPath(path), ignored);
}

std::string FileSystemInterface::joinPaths(const std::vector<std::string>& components) const {
    fs::path joined;
    for (const std::string& component : components) joined /= toPath(component);
    std::string text = toUtf8(joined);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::string FileSystemInterface::getParentPath(const std::string& path) const {
    return toUtf8(toPath(path).parent_path());
}

std::string FileSystemInterface::getFileName(const std::string& path) const {
    return toUtf8(toPath(path).stem());
}

std::string FileSystemInterface::getLastPathComponent(const std::string& path) const {
    return toUtf8(toPath(path).filename());
}

std::string FileSystemInterface::getAbsolutePath(const std::string& path) const {
    if (path.empty()) return path;
    fs::path absolute = fs::absolute(toPath(path)).lexically_normal();
    if (!absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();
    return toUtf8(absolute);
}

std::string FileSystemInterface::getDirectoryPath(const std::string& path) const {
    fs::path asPath = toPath(path);
    fs::file_status status = fs::status(asPath);
    bool designatesFile = fs::exists(status) ? fs::is_regular_file(status) : asPath.has_extension();
    return designatesFile ? toUtf8(asPath.parent_path()) : path;
}

bool FileSystemInterface::createDirectory(const std::string& path) const {
    if (pathExists(path)) return false;
    return fs::create_directories(toPath(path));
}

bool FileSystemInterface::deleteRecursively(const std::string& path) const {
    try {
        fs::path asPath = toPath(path);
        fs::file_status status = fs::status(asPath);
        if (!fs::exists(status)) {
            log << LogLevel::DEBUG << "Path does not exist: " << path << std::endl;
            return false;
        }
        // remove_all does not follow a link: a link to a directory loses only the link.
        if (fs::is_directory(status)) {
            fs::remove_all(asPath);
        } else if (fs::is_regular_file(status)) {
            fs::remove(asPath);
        }
        return true;
    } catch (const fs::filesystem_error&) {
        log << LogLevel::ERROR << "Error deleting path: " << path << std::endl;
        return false;
    }
}

std::vector<std::string> FileSystemInterface::listFiles(const std::string& directory,
                                                        const std::string& extension) const {
    if (!pathExists(directory)) createDirectory(directory);

    const fs::path wanted = toPath("." + extension);
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(toPath(directory))) {
        if (!entry.is_regular_file()) continue;
        const fs::path found = entry.path().extension();
        if (log.enabled(LogLevel::DEBUG)) {
            log << LogLevel::DEBUG << std::quoted(toUtf8(found)) << std::endl;
            log << LogLevel::DEBUG << extension << std::endl;
        }
        if (!extension.empty() && found != wanted) continue;
        names.push_back(toUtf8(entry.path().stem()));
    }
    // Directory order differs between file systems and runs; sorting keeps
    // every listing, and whatever is built from it, reproducible.
    std::sort(names.begin(), names.end());
    return names;
}

std::string FileSystemInterface::readFile(const std::string& path) const {
    return readWhole<std::string>(path, kMaxTextFileBytes);
}

std::vector<char> FileSystemInterface::readBinFile(const std::string& path) const {
    return readWhole<std::vector<char>>(path, kMaxBinaryFileBytes);
}

bool FileSystemInterface::writeBinFile(const std::string& path, const std::vector<char>& bytes) const {
    log << LogLevel::DEBUG << "Writing to:" << path << std::endl;
    try {
        std::ofstream out(toPath(path), std::ios::out | std::ios::binary | std::ios::trunc);
        if (out.is_open()) {
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.close();
            if (!out.fail()) return true;
        }
    } catch (const std::exception&) {
        // Reported below like any other failure.
    }
    log << LogLevel::ERROR << "Error writing file:" << path << std::endl;
    return false;
}

std::unique_ptr<std::ifstream> FileSystemInterface::getFileStream(const std::string& path, uint64_t maxBytes) const {
    return openForReading(path, std::ios::in | std::ios::binary, maxBytes);
}

int64_t FileSystemInterface::getFileSize(const std::string& path) const {
    uint64_t size = 0;
    if (openRegularFile(path, kMaxBinaryFileBytes, size).get() < 0) return -1;
    return static_cast<int64_t>(size);
}

}  // namespace torvex
