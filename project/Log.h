#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "project/Resource.h"

namespace torvex {

// One recorded signal: times[i] and values[i] form sample i.
struct LogSignal {
    std::string name;
    std::vector<double> times;
    std::vector<double> values;

    bool operator==(const LogSignal&) const = default;
};

// A recorded signal log (log/<name>.tslog). Every signal of a log receives
// the same sample times; `duration` and `meanSampleInterval` are taken from
// the first signal and are 0 unless it has at least two samples.
class Log : public Resource {
public:
    static constexpr std::string_view kKind = "log";

    std::vector<LogSignal> signals;
    double duration = 0.0;
    double meanSampleInterval = 0.0;
};

}  // namespace torvex
