/*
 * Holds the newest sample of the read list. reset replaces the names and their positions and
 * zeroes the values; the parse thread overwrites values in multiSignalRead; readers copy under the
 * same mutex.
 */
#include "api/SampleCache.h"

#include <algorithm>

namespace torvex::api {

// Positions are built before the lock is taken to keep the lock short. A duplicate name maps to
// its last index: for ["a","b","a"], "a" maps to 2.
void SampleCache::reset(std::vector<std::string> names) {
    std::unordered_map<std::string, size_t> positions;
    for (size_t i = 0; i < names.size(); ++i) positions[names[i]] = i;

    std::lock_guard<std::mutex> guard(mutex_);
    values_.assign(names.size(), 0.0);
    names_ = std::move(names);
    positions_ = std::move(positions);
    time_ = 0.0;
    count_ = 0;
}

std::vector<std::string> SampleCache::names() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return names_;
}

bool SampleCache::value(const std::string& name, double& value) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = positions_.find(name);
    if (it == positions_.end()) return false;
    value = values_[it->second];
    return true;
}

// With a list of 3 and a capacity of 2, two values are copied and 3 is returned, so a caller can
// tell its buffer was short.
size_t SampleCache::copySample(double* values, size_t capacity, double* time, uint64_t* count) const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::copy_n(values_.begin(), std::min(capacity, values_.size()), values);
    if (time) *time = time_;
    if (count) *count = count_;
    return values_.size();
}

// A frame from an earlier list may be longer or shorter. With 4 cached values and 2 in the frame,
// only the first two are overwritten, while time and count still advance.
void SampleCache::multiSignalRead(const TimedMultiSignalSample& sample) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::copy_n(sample.values.begin(), std::min(values_.size(), sample.values.size()), values_.begin());
    time_ = sample.time;
    ++count_;
}

}  // namespace torvex::api
