/*
 * Turns the command line into Options and holds the usage text that main prints. parseOptions
 * walks the arguments as flag and value pairs, checks each value with parseNumber, parseCount or
 * parseListen, and writes it straight into the matching field. It then checks that the required
 * flags came and that a certificate and a key come together. Any mistake stops the walk with a
 * message in error; a help flag returns nothing with error left empty.
 */
#include "Options.h"

#include <cmath>
#include <cstdlib>

namespace torvex::buildd {

// main prints this alone on standard output after a help flag, and after the error line on
// standard error for any other mistake.
const char* const kUsage =
    "usage: torvex-buildd --listen HOST:PORT --tokens FILE [--cert PEM --key PEM]\n"
    "                     [--work DIR] [--step-delay SECONDS] [--image-format 1|2]\n"
    "                     [--request-ttl SECONDS] [--max-requests N]\n"
    "                     [--request-deadline SECONDS] [--handshake-deadline SECONDS]\n"
    "                     [--connections-per-address N]\n"
    "  --listen      address to serve on; port 0 picks a free port\n"
    "  --tokens      file with one accepted access token per line\n"
    "  --cert/--key  serve HTTPS with this certificate chain and private key\n"
    "  --work        keep request and result archives here (default: a temporary directory)\n"
    "  --step-delay  seconds each progress step of a build takes (default 1)\n"
    "  --image-format  2 (default): a circuit for the virtual board's solver;\n"
    "                1: the older program of sines, for boards that only run those\n"
    "  --request-ttl seconds a request and its files are kept after its upload (default 86400)\n"
    "  --max-requests requests one token may have at once (default 100)\n"
    "  --request-deadline  seconds a request may take from its first byte to the\n"
    "                end of its answer, however slowly it arrives (default 120)\n"
    "  --handshake-deadline  seconds a TLS handshake may take (default 10)\n"
    "  --connections-per-address  connections one peer address may hold open;\n"
    "                more are closed at once (default 8)\n"
    "The first line on standard output is the address the service answers on.\n";

namespace {

// A number >= `least` filling the whole text.
bool parseNumber(const std::string& text, double least, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The empty check is needed because strtod leaves end at the start of an empty text, which is
    // already the terminator. "inf" and "nan" parse but are refused as not finite, and "2s" is
    // refused because its end is not the terminator.
    return !text.empty() && *end == '\0' && std::isfinite(value) && value >= least;
}

// A whole number from 1 to 1000000 filling the whole text.
bool parseCount(const std::string& text, int& value) {
    double count = 0;
    // The upper bound is tested before the cast, so the cast never overflows. "2.5" fails the
    // whole-number test, while "1e3" passes as 1000.
    if (!parseNumber(text, 1, count) || count > 1'000'000 || count != static_cast<int>(count)) return false;
    value = static_cast<int>(count);
    return true;
}

// "127.0.0.1:8080", "localhost:0", "[::1]:0"
bool parseListen(const std::string& text, Options& options) {
    // The last colon splits off the port, so the colons inside a bracketed IPv6 host stay in the
    // host: "[::1]:0" gives "[::1]" and port 0, and the brackets are then stripped to "::1". A
    // leading colon leaves no host and is refused.
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        // "[]" is refused as an empty host.
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    }
    std::string port = text.substr(colon + 1);
    char* end = nullptr;
    long value = std::strtol(port.c_str(), &end, 10);
    // An empty port, as in "localhost:", is refused even though strtol reads 0 from it.
    if (port.empty() || *end != '\0' || value < 0 || value > 65535) return false;
    options.host = host;
    options.port = static_cast<int>(value);
    return true;
}

}  // namespace

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
    Options options;
    bool listenGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        // A help flag is honoured only in flag position; after a flag that wants a value, it is
        // taken as that value.
        if (flag == "--help" || flag == "-h") {
            error.clear();  // not a mistake: the caller shows the usage
            return std::nullopt;
        }
        // Checked before the flag is recognised, so an unknown flag at the end of the line is
        // reported as missing its value.
        if (i + 1 >= argc) {
            error = "missing value after " + flag;
            return std::nullopt;
        }
        std::string value = argv[++i];
        if (flag == "--listen") {
            if (!parseListen(value, options)) {
                error = "--listen wants HOST:PORT, got " + value;
                return std::nullopt;
            }
            listenGiven = true;
        } else if (flag == "--tokens") {
            // A flag given twice keeps its last value.
            options.tokensFile = value;
        } else if (flag == "--cert") {
            options.certFile = value;
        } else if (flag == "--key") {
            options.keyFile = value;
        } else if (flag == "--work") {
            options.workDir = value;
        } else if (flag == "--step-delay") {
            if (!parseNumber(value, 0, options.stepDelaySeconds)) {
                error = "--step-delay wants a number of seconds >= 0, got " + value;
                return std::nullopt;
            }
        } else if (flag == "--image-format") {
            if (value != "1" && value != "2") {
                error = "--image-format wants 1 or 2, got " + value;
                return std::nullopt;
            }
            options.imageFormat = value == "1" ? ImageFormat::Program : ImageFormat::Circuit;
        } else if (flag == "--request-ttl") {
            if (!parseNumber(value, 1, options.requestTtlSeconds)) {
                error = "--request-ttl wants a number of seconds >= 1, got " + value;
                return std::nullopt;
            }
        } else if (flag == "--max-requests" || flag == "--connections-per-address") {
            // Both flags share the count check, and the reference picks the field to fill.
            int& count = flag == "--max-requests" ? options.maxRequestsPerToken : options.connectionsPerAddress;
            if (!parseCount(value, count)) {
                error = flag + " wants a whole number from 1 to 1000000, got " + value;
                return std::nullopt;
            }
        } else if (flag == "--request-deadline" || flag == "--handshake-deadline") {
            double& seconds = flag == "--request-deadline" ? options.requestDeadlineSeconds : options.handshakeDeadlineSeconds;
            if (!parseNumber(value, 1, seconds) || seconds > 86400) {
                error = flag + " wants a number of seconds from 1 to 86400, got " + value;
                return std::nullopt;
            }
        } else {
            error = "unknown option " + flag;
            return std::nullopt;
        }
    }
    if (!listenGiven || options.tokensFile.empty()) {
        error = "--listen and --tokens are required";
        return std::nullopt;
    }
    if (options.certFile.empty() != options.keyFile.empty()) {
        error = "--cert and --key go together";
        return std::nullopt;
    }
    return options;
}

}  // namespace torvex::buildd
