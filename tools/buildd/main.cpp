// torvex-buildd: a build service for the virtual board that speaks the
// library's build protocol. Run it locally to build projects without an
// account; the tests run it on loopback.

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "BuildService.h"
#include "Options.h"

namespace fs = std::filesystem;
using namespace torvex::buildd;

namespace {

// The directory for request and result archives; a temporary one is removed on exit.
class WorkDirectory {
public:
    explicit WorkDirectory(const std::string& given) {
        if (!given.empty()) {
            path_ = given;
            fs::create_directories(path_);
            return;
        }
        std::string pattern = (fs::temp_directory_path() / "torvex-buildd-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a work directory");
        path_ = pattern;
        temporary_ = true;
    }
    ~WorkDirectory() {
        std::error_code ec;
        if (temporary_) fs::remove_all(path_, ec);
    }
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;

    std::string path() const { return path_.string(); }

private:
    fs::path path_;
    bool temporary_ = false;
};

int run(const Options& options) {
    // SIGINT and SIGTERM are taken by one thread that stops the server, so the
    // work directory is cleaned up on the way out.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);  // a write past a file size limit fails instead of ending the service

    WorkDirectory work(options.workDir);
    BuildService service(options, loadTokens(options.tokensFile), work.path());
    std::cout << service.bind() << std::endl;

    std::atomic<bool> served{false};
    std::thread stopper([&] {
        int signalNumber = 0;
        sigwait(&stopSignals, &signalNumber);
        // A signal that arrives before the server loop runs waits for it.
        while (!served) {
            if (service.isServing()) {
                service.stop();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    service.serve();
    served = true;
    pthread_kill(stopper.native_handle(), SIGTERM);  // wakes it if no signal came
    stopper.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    std::optional<Options> options = parseOptions(argc, argv, error);
    if (!options) {
        if (error.empty()) {
            std::cout << kUsage;
            return 0;
        }
        std::cerr << "torvex-buildd: " << error << "\n" << kUsage;
        return 2;
    }
    try {
        return run(*options);
    } catch (const std::exception& e) {
        std::cerr << "torvex-buildd: " << e.what() << std::endl;
        return 1;
    }
}
