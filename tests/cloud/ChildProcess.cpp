/*
 * Starts test programs with posix_spawnp: a ChildProcess keeps its child's standard output in a
 * pipe, hands it out line by line with a timeout, and can wait for the child or end it, while
 * runQuietly runs a command to its end with output discarded. A ChildProcess caches its child's
 * exit status once it has been reaped, so wait and terminate may be called repeatedly and the
 * destructor ends the child whatever happened before. An exit status of -1 stands for a timeout, a
 * child ended by a signal, or a failed waitpid.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace torvex::test {

namespace {

using Clock = std::chrono::steady_clock;

// args points into argv's strings, which must outlive the call; posix_spawnp looks argv[0] up in
// PATH and throws when the program cannot be started.
pid_t spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; dup2 gives it a fresh stdout without the
    // flag, so the child holds only that copy.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    try {
        pid_ = spawn(argv, &actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed, or read would never see end of file after the child
    // exits.
    close(fds[1]);
    output_ = fds[0];
}

ChildProcess::~ChildProcess() {
    terminate();
    if (output_ >= 0) close(output_);
}

// A line buffered earlier is returned without reading; otherwise it polls until a newline arrives,
// the deadline passes, or read reports end of file or an error, and on the last two nullopt is
// returned while any partial line stays buffered.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        std::size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd pfd{output_, POLLIN, 0};
        // A poll timeout or interruption retries the loop, which then returns once the remaining
        // time reaches zero.
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        ssize_t got = read(output_, chunk, sizeof chunk);
        if (got <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (status_) return *status_;
    if (pid_ < 0) return -1;
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        int raw = 0;
        pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_ || done < 0) {
            // The status is stored once reaped, so later calls return it without calling waitpid
            // again; a child killed by a signal or a waitpid failure is stored as -1.
            status_ = done == pid_ && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return *status_;
        }
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// SIGTERM first; only when the child is still running after the grace period is it killed with
// SIGKILL and reaped. The status from the grace period is returned, so a child that had to be
// killed reports -1.
int ChildProcess::terminate(std::chrono::milliseconds grace) {
    if (status_ || pid_ < 0) return status_.value_or(-1);
    kill(pid_, SIGTERM);
    int status = wait(grace);
    if (!status_) {
        kill(pid_, SIGKILL);
        wait(std::chrono::seconds(30));
    }
    return status;
}

int runQuietly(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    try {
        pid = spawn(argv, &actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
    int raw = 0;
    // -1 when waitpid fails or the command did not exit normally, otherwise its exit code.
    if (waitpid(pid, &raw, 0) != pid || !WIFEXITED(raw)) return -1;
    return WEXITSTATUS(raw);
}

}  // namespace torvex::test
