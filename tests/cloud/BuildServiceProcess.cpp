/*
 * Starts the build daemon as a child process for tests and records the address it prints on its
 * first output line, after writing one token per line to a tokens file in the given directory. It
 * can also report the daemon's peak resident memory from /proc.
 */
#include "BuildServiceProcess.h"

#include <fstream>
#include <stdexcept>

#include "Files.h"

namespace torvex::test {

BuildServiceProcess::BuildServiceProcess(const std::filesystem::path& dir, const Settings& settings) {
    std::string tokens;
    for (const std::string& token : settings.tokens) tokens += token + "\n";
    writeFile(dir / "tokens", tokens);

    // Launcher entries come first, so the daemon binary runs as an argument of that prefix
    // command.
    std::vector<std::string> argv = settings.launcher;
    // Port 0 lets the system pick a free port, so the real address is only known from the daemon's
    // printed line.
    argv.insert(argv.end(), {TORVEX_BUILDD, "--listen", "127.0.0.1:0", "--tokens", (dir / "tokens").string(), "--work",
                             (dir / "work").string(), "--step-delay", settings.stepDelay});
    if (!settings.imageFormat.empty()) argv.insert(argv.end(), {"--image-format", settings.imageFormat});
    if (settings.tls) argv.insert(argv.end(), {"--cert", settings.tls->certFile, "--key", settings.tls->keyFile});
    argv.insert(argv.end(), settings.options.begin(), settings.options.end());
    process_ = std::make_unique<ChildProcess>(argv);

    std::optional<std::string> line = process_->readLine(std::chrono::seconds(60));
    if (!line) throw std::runtime_error("torvex-buildd printed no address");
    url_ = *line;
}

std::uint64_t BuildServiceProcess::peakResidentBytes() const {
    std::ifstream status("/proc/" + std::to_string(process_->pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // For "VmHWM:    2048 kB", stoull skips the leading spaces and stops at " kB", giving 2048
        // * 1024 = 2097152 bytes.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // given in kB
    }
    // Reached when the status file cannot be read or has no VmHWM line.
    return 0;
}

}  // namespace torvex::test
