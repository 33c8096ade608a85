// Figures for the build path's host side: packing a netlist, installing a
// result archive, and one poll round trip on loopback.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "cloud/CloudClient.h"
#include "cloud/RequestArchive.h"
#include "cloud/ResultArchive.h"
#include "tests/support/TempDirectory.h"

namespace fs = std::filesystem;
using namespace torvex;

namespace {

using torvex::test::TempDirectory;

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Netlist-like text: repetitive YAML compresses the way real netlists do.
std::string netlistText(std::size_t bytes) {
    std::string text = "components:\n";
    for (int i = 0; text.size() < bytes; ++i)
        text += "  R" + std::to_string(i) + ":\n    type: Resistor\n    attributes:\n      Resistance: " +
                std::to_string(i % 1000) + "\n";
    return text;
}

// Design-image-like bytes: random, so they do not compress.
std::string randomBytes(std::size_t bytes) {
    std::mt19937 generator(7);
    std::string data(bytes, '\0');
    for (char& c : data) c = static_cast<char>(generator());
    return data;
}

void BM_PackRequestArchive(benchmark::State& state) {
    TempDirectory dir;
    writeFile(dir.path() / "netlist/netlist.yml", netlistText(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        packRequestArchive(dir.path() / "netlist", dir.path() / "request.zip");
        fs::remove(dir.path() / "request.zip");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PackRequestArchive)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_InstallResultArchive(benchmark::State& state) {
    TempDirectory dir;
    writeFile(dir.path() / "source/Torvex.bin", randomBytes(static_cast<std::size_t>(state.range(0))));
    writeFile(dir.path() / "source/interface.yml", netlistText(16 << 10));
    packRequestArchive(dir.path() / "source", dir.path() / "result.zip");
    std::ifstream in(dir.path() / "result.zip", std::ios::binary);
    std::string payload((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        if (!installResultArchive(payload, dir.path() / "project/tmp/build.zip", dir.path() / "project/build"))
            state.SkipWithError("install failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InstallResultArchive)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

// One poll against an in-process service that answers with `range(0)` payload bytes.
void BM_PollRoundTrip(benchmark::State& state) {
    httplib::Server server;
    std::string answer = "DONE>>" + randomBytes(static_cast<std::size_t>(state.range(0)));
    server.Post("/get_result.php", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(answer, "application/octet-stream");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    CloudClient client("http://127.0.0.1:" + std::to_string(port), "token-1");
    for (auto _ : state) {
        RequestStatus status = client.updateRequestStatus("0123456789abcdef0123456789abcdef");
        if (status.status != "DONE") state.SkipWithError("poll failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    server.stop();
    thread.join();
}
BENCHMARK(BM_PollRoundTrip)->Arg(0)->Arg(32 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
