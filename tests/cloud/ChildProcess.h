#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace torvex::test {

// A program started by the test with its standard output on a pipe (standard
// error is shared with the test). Stopped and reaped on destruction.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output; nothing if none arrived in time or the output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    // Waits for the program to end; its exit status, or -1 if it did not end in time
    // (or was killed by a signal).
    int wait(std::chrono::milliseconds timeout);

    pid_t pid() const { return pid_; }

    // SIGTERM, then SIGKILL if it has not ended after `grace`; the exit status as for wait().
    int terminate(std::chrono::milliseconds grace = std::chrono::seconds(30));

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

// Runs a program to its end with its output discarded; its exit status.
int runQuietly(const std::vector<std::string>& argv);

}  // namespace torvex::test
