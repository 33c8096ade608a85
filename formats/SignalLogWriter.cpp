/*
 * Writes a binary signal log as raw host bytes. The constructor builds and writes the header,
 * append writes blocks of records, and close or the destructor releases the descriptor. Every
 * write goes through writeAll, which counts in committed_ the bytes that reached the file whole,
 * so a failed write can cut the file back to that length.
 */
#include "formats/SignalLogWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "formats/StudioLogParser.h"

namespace torvex {

namespace {

// Words are written as memory holds them, which is little-endian only on such a host; on any other
// host this does not compile.
static_assert(std::endian::native == std::endian::little, "the log's words are written as the host holds them");

std::runtime_error systemError(const std::string& what, const std::string& path, int error) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

// The count as a raw u64, then each name followed by its NUL; a NUL inside a name would split it
// in two on reading, hence the check.
std::string header(const std::vector<std::string>& names) {
    if (names.size() > StudioLogParser::kMaxSignals) {
        throw std::invalid_argument("a signal log holds at most " + std::to_string(StudioLogParser::kMaxSignals) +
                                    " signals");
    }
    const uint64_t count = names.size();
    std::string bytes(reinterpret_cast<const char*>(&count), sizeof count);
    for (const std::string& name : names) {
        if (name.find('\0') != std::string::npos) throw std::invalid_argument("a signal name holds a NUL");
        bytes += name;
        bytes += '\0';
    }
    return bytes;
}

}  // namespace

SignalLogWriter::SignalLogWriter(const std::string& path, const std::vector<std::string>& names)
    : path_(path), recordWords_(names.size() + 1) {
    // Built before the file is opened, so too many names or a NUL in a name throws without
    // creating or truncating anything.
    const std::string head = header(names);
    // O_TRUNC replaces an existing file, and O_CLOEXEC keeps the descriptor out of child
    // processes.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw systemError("cannot create", path, errno);
    try {
        writeAll(head.data(), head.size());
    } catch (...) {
        ::close(fd_);
        // Marked closed so that the destructor does not close the descriptor a second time.
        fd_ = -1;
        ::unlink(path.c_str());
        throw;
    }
}

SignalLogWriter::~SignalLogWriter() {
    if (fd_ >= 0) ::close(fd_);
}

void SignalLogWriter::append(const double* records, size_t count) {
    // For example, three signals give four words per record, so ten records are 4 × 10 × 8 = 320
    // bytes.
    writeAll(reinterpret_cast<const char*>(records), count * recordWords_ * sizeof(double));
}

void SignalLogWriter::writeAll(const char* bytes, size_t size) {
    if (fd_ < 0) throw std::runtime_error("the signal log " + path_ + " is closed");
    size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked, and the loop continues from where it stopped.
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A write that stores nothing and reports no error is treated as a full disk.
        const int error = n < 0 ? errno : ENOSPC;
        // Part of a record would read as a cut-off record: take it back.
        if (::ftruncate(fd_, committed_) == 0) ::lseek(fd_, committed_, SEEK_SET);
        throw systemError("cannot write", path_, error);
    }
    // Advanced only after every byte is written, so the count always ends on the header or on a
    // record boundary.
    committed_ += static_cast<long long>(size);
}

void SignalLogWriter::close() {
    if (fd_ < 0) return;
    const int result = ::close(fd_);
    // Cleared before the check, so a failing close is not retried by the destructor and a second
    // close does nothing.
    fd_ = -1;
    if (result != 0) throw systemError("cannot close", path_, errno);
}

}  // namespace torvex
