// Binary signal logs: any bytes. The parser gives a log or no result. A log
// must hold what the file holds: written out again in the same layout, its
// complete records give back the bytes they were read from.

#include <bit>
#include <sstream>

#include "FuzzTarget.h"
#include "formats/StudioLogParser.h"

using namespace torvex;

namespace {

void appendWord(std::string& out, uint64_t word) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(word >> (8 * i));
}

// Count, names and the records every signal has in full.
std::string encode(const Log& log, size_t records) {
    std::string out;
    appendWord(out, log.signals.size());
    for (const LogSignal& signal : log.signals) {
        out += signal.name;
        out += '\0';
    }
    for (size_t r = 0; r < records; ++r) {
        appendWord(out, std::bit_cast<uint64_t>(log.signals.front().times[r]));
        for (const LogSignal& signal : log.signals) appendWord(out, std::bit_cast<uint64_t>(signal.values[r]));
    }
    return out;
}

}  // namespace

TORVEX_FUZZ_TARGET(signal_log) {
    const std::string_view file = fuzz::asText(data, size);
    std::istringstream stream{std::string(file)};
    std::unique_ptr<Log> log = StudioLogParser().parseStream(stream);
    if (!log) return 0;

    fuzz::check(log->signals.size() <= StudioLogParser::kMaxSignals, "more signals than a log may have");
    size_t fullRecords = log->signals.empty() ? 0 : log->signals.front().times.size();
    for (size_t i = 0; i < log->signals.size(); ++i) {
        const LogSignal& signal = log->signals[i];
        fuzz::check(signal.times.size() == signal.values.size(), "a signal with more times than values");
        // Only a cut-off last record leaves the first signals one sample ahead.
        fuzz::check(signal.times.size() + 1 >= log->signals.front().times.size() &&
                        (i == 0 || signal.times.size() <= log->signals[i - 1].times.size()),
                    "sample counts that no cut-off record explains");
        fullRecords = std::min(fullRecords, signal.times.size());
    }

    std::string encoded = encode(*log, fullRecords);
    // A last name ended by the end of the file has no NUL there.
    size_t compared = std::min(encoded.size(), file.size());
    fuzz::check(encoded.compare(0, compared, file.substr(0, compared)) == 0, "the log differs from the file it was read from");
    fuzz::check(encoded.size() <= file.size() + 1, "the log holds more than the file");
    return 0;
}
