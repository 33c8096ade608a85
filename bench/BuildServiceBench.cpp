// Figures for torvex-buildd under slow peers: how long a legitimate client
// waits for its answer (a token check over a fresh connection) while peers that
// trickle their bytes hold connections, against the same client with no one
// else connected, in the same run. Peers come from loopback addresses of their
// own (127.0.0.2 and up); the client from 127.0.0.1.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud/CloudClient.h"
#include "tests/cloud/BuildServiceProcess.h"
#include "tests/cloud/RawConnection.h"
#include "tests/cloud/TestCertificates.h"
#include "tests/cloud/TrustedAuthority.h"
#include "tests/support/TempDirectory.h"

using namespace torvex;
using namespace torvex::test;
using Clock = std::chrono::steady_clock;

namespace {

struct Trickle {
    std::string sentAtOnce;
    std::string repeated;  // a byte of it every half second
};
const Trickle kRequestHead{"GET /check_id.php?id=token-1 HTTP/1.1\r\n", "X: y\r\n"};
const Trickle kClientHello{std::string("\x16\x03\x01\x40\x00", 5), "\x01"};

struct Attack {
    const char* what;
    int peers;
    int addresses;
    bool https;
    Trickle trickle;
    std::vector<std::string> options;
};

int portOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// Peers that keep trickling; one that the service closes connects again.
class SlowPeers {
public:
    SlowPeers(int port, const Attack& attack) : port_(port), attack_(attack) {
        for (int i = 0; i < attack.peers; ++i) peers_.push_back(connect(i));
        thread_ = std::thread([this] { run(); });
    }
    ~SlowPeers() {
        done_ = true;
        thread_.join();
    }

private:
    std::unique_ptr<RawConnection> connect(int i) const {
        auto peer = std::make_unique<RawConnection>(port_, "127.0.0." + std::to_string(2 + i % attack_.addresses));
        peer->send(attack_.trickle.sentAtOnce);
        return peer;
    }
    void run() {
        const std::string& bytes = attack_.trickle.repeated;
        for (std::size_t at = 0; !done_; ++at) {
            for (int i = 0; i < attack_.peers && !done_; ++i) {
                if (!peers_[i]->send(bytes.substr(at % bytes.size(), 1))) peers_[i] = connect(i);
            }
            for (int wait = 0; wait < 50 && !done_; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    int port_;
    const Attack& attack_;
    std::vector<std::unique_ptr<RawConnection>> peers_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct Answers {
    double medianMs = 0;
    double worstMs = 0;
    int failed = 0;
};

Answers answer(const std::string& url, int samples) {
    std::vector<double> times;
    Answers answers;
    for (int i = 0; i < samples; ++i) {
        const auto start = Clock::now();
        if (!CloudClient(url, "token-1").checkID()) ++answers.failed;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    answers.medianMs = times[times.size() / 2];
    answers.worstMs = times.back();
    return answers;
}

}  // namespace

int main() {
    TempDirectory dir;
    const TestCertificates certificates = makeTestCertificates(dir / "tls");
    TrustedAuthority trust(certificates.caFile);
    constexpr int kSamples = 9;

    double baseline[2] = {0, 0};
    for (bool https : {false, true}) {
        TempDirectory work;
        BuildServiceProcess service(work.path(), {.tls = https ? &certificates : nullptr});
        answer(service.url(), 2);  // warm-up
        baseline[https] = answer(service.url(), kSamples).medianMs;
        std::printf("baseline %-5s: a token check answered in %.1f ms (median of %d)\n", https ? "https" : "http",
                    baseline[https], kSamples);
        service.stop();
    }

    const std::vector<Attack> attacks{
        {"16 trickling request heads, 1 address", 16, 1, false, kRequestHead, {}},
        {"48 trickling request heads, 6 addresses", 48, 6, false, kRequestHead, {}},
        {"96 trickling request heads, 1 address", 96, 1, false, kRequestHead, {}},
        {"16 trickling TLS client hellos, 1 address", 16, 1, true, kClientHello, {}},
        {"48 trickling TLS client hellos, 6 addresses", 48, 6, true, kClientHello, {}},
        {"96 trickling request heads, 12 addresses (all 64 workers), deadline 5 s", 96, 12, false, kRequestHead,
         {"--request-deadline", "5"}},
    };
    std::printf("\n%-72s %10s %10s %8s %7s\n", "slow peers connected", "median ms", "worst ms", "ratio", "failed");
    for (const Attack& attack : attacks) {
        TempDirectory work;
        BuildServiceProcess service(work.path(), {.tls = attack.https ? &certificates : nullptr, .options = attack.options});
        SlowPeers peers(portOf(service.url()), attack);
        std::this_thread::sleep_for(std::chrono::seconds(1));  // let them connect and start
        const Answers answers = answer(service.url(), attack.peers > 64 ? 5 : kSamples);
        std::printf("%-72s %10.1f %10.1f %8.1f %7d\n", attack.what, answers.medianMs, answers.worstMs,
                    answers.medianMs / baseline[attack.https], answers.failed);
        service.stop();
    }
    return 0;
}
