#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>

namespace torvex::test {

// Limits a forked child works under: what an unprivileged user meets on a
// full disk or in a directory tree it may not write, made to hold for root too.
struct ChildLimits {
    // No file can grow past this many bytes; a write beyond fails with EFBIG.
    std::optional<std::uint64_t> fileSizeLimit;
    // Run as nobody (uid and gid 65534) when started as root, so that file
    // modes apply; an unprivileged process is bound by them already.
    bool unprivileged = false;
    // Address space the child may map beyond what it holds at the fork (a
    // sanitizer's reservations included); an allocation beyond fails.
    std::optional<std::uint64_t> addressSpaceBudget{};
    // The child is killed (SIGALRM) after this many seconds.
    unsigned deadlineSeconds = 0;
};

// A sanitizer keeps freed memory mapped for a while (its quarantine): under
// one, an address-space budget is at least this.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::uint64_t kLeastBudget = std::uint64_t{1} << 30;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr std::uint64_t kLeastBudget = std::uint64_t{1} << 30;
#else
inline constexpr std::uint64_t kLeastBudget = 0;
#endif
#else
inline constexpr std::uint64_t kLeastBudget = 0;
#endif

// The address space the calling process maps now, in bytes.
inline std::uint64_t mappedBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Runs `body` in a forked child under `limits` and returns its result; nothing
// when the child could not apply the limits or died by a signal. The child
// shares standard error with the caller, so a capture of it sees what the
// child reports. Use from a single-threaded test only.
inline std::optional<bool> runInForkedChild(const ChildLimits& limits, const std::function<bool()>& body) {
    pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        if (limits.fileSizeLimit) {
            signal(SIGXFSZ, SIG_IGN);  // the write fails instead of killing the process
            rlimit limit{*limits.fileSizeLimit, *limits.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        }
        if (limits.addressSpaceBudget) {
            const std::uint64_t cap = mappedBytes() + std::max(*limits.addressSpaceBudget, kLeastBudget);
            rlimit limit{cap, cap};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        }
        if (limits.deadlineSeconds > 0) alarm(limits.deadlineSeconds);
        if (limits.unprivileged && geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                setresuid(kNobody, kNobody, kNobody) != 0)
                _exit(3);
        }
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

}  // namespace torvex::test
