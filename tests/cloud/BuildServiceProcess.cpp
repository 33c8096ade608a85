#include "BuildServiceProcess.h"

#include <stdexcept>

#include "Files.h"

namespace torvex::test {

BuildServiceProcess::BuildServiceProcess(const std::filesystem::path& dir, const Settings& settings) {
    std::string tokens;
    for (const std::string& token : settings.tokens) tokens += token + "\n";
    writeFile(dir / "tokens", tokens);

    std::vector<std::string> argv{TORVEX_BUILDD, "--listen", "127.0.0.1:0", "--tokens", (dir / "tokens").string(),
                                  "--work", (dir / "work").string(), "--step-delay", settings.stepDelay};
    if (!settings.imageFormat.empty()) argv.insert(argv.end(), {"--image-format", settings.imageFormat});
    if (settings.tls) argv.insert(argv.end(), {"--cert", settings.tls->certFile, "--key", settings.tls->keyFile});
    process_ = std::make_unique<ChildProcess>(argv);

    std::optional<std::string> line = process_->readLine(std::chrono::seconds(60));
    if (!line) throw std::runtime_error("torvex-buildd printed no address");
    url_ = *line;
}

}  // namespace torvex::test
