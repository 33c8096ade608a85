#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "controller/SignalSamples.h"

namespace torvex::api {

// The newest sample of a session's read list; there is no history. The
// controller's parse thread stores every decoded frame, callers copy values
// out; one mutex, held only for copies, keeps each copy one whole sample.
class SampleCache : public MultiSignalReadListener {
public:
    // Starts a new list: every value 0.0, time 0, no samples yet.
    void reset(std::vector<std::string> names);

    std::vector<std::string> names() const;

    // The newest value of a listed signal (of a name listed twice, the later
    // position); false when the name is not in the list.
    bool value(const std::string& name, double& value) const;

    // Copies the first min(capacity, list length) values and, where the
    // pointers are not null, the sample's time and the number of samples since
    // the list was set. Returns the list length.
    size_t copySample(double* values, size_t capacity, double* time, uint64_t* count) const;

    // A frame of an earlier list, still in flight, is stored as far as both
    // reach.
    void multiSignalRead(const TimedMultiSignalSample& sample) override;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, size_t> positions_;
    std::vector<double> values_;
    double time_ = 0.0;
    uint64_t count_ = 0;
};

}  // namespace torvex::api
