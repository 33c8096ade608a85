#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace torvex {

// Writes a binary signal log in the format StudioLogParser reads: the signal
// count (u64), the NUL-terminated names, then records of a time and one value
// per signal (little-endian f64). Records reach the file whole: a write that
// fails part-way (a full disk) is cut back to the last whole record, so the
// file always reads back to its last good record.
class SignalLogWriter {
public:
    // Creates (or replaces) the file and writes its header. Throws
    // std::runtime_error with the system's reason when the file cannot be
    // created or the header written; then no file is left behind. At most
    // StudioLogParser::kMaxSignals names, none holding a NUL.
    SignalLogWriter(const std::string& path, const std::vector<std::string>& names);
    ~SignalLogWriter();
    SignalLogWriter(const SignalLogWriter&) = delete;
    SignalLogWriter& operator=(const SignalLogWriter&) = delete;

    size_t recordWords() const { return recordWords_; }

    // Appends `count` records of recordWords() doubles each. Throws
    // std::runtime_error (the system's reason) when they cannot all be
    // written; the file then ends with the last whole record.
    void append(const double* records, size_t count);

    // Closes the file; throws when the close reports a failure.
    void close();

private:
    void writeAll(const char* bytes, size_t size);

    std::string path_;
    int fd_ = -1;
    size_t recordWords_;
    long long committed_ = 0;  // bytes of header and whole records
};

}  // namespace torvex
