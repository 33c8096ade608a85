#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "project/Resource.h"

namespace torvex {

// Sample times, read like a std::vector<double>. The signals of a log share
// one column of times, each seeing its first size() of them (a record cut
// short leaves the later signals a time fewer); a change makes the column
// this object's own first.
class SampleTimes {
public:
    SampleTimes() = default;
    SampleTimes(std::initializer_list<double> times) : SampleTimes(std::vector<double>(times)) {}
    SampleTimes(std::vector<double> times);  // implicit, as it stands in for a vector
    SampleTimes(std::shared_ptr<std::vector<double>> column, size_t count);

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const double* data() const { return column_ ? column_->data() : nullptr; }
    const double* begin() const { return data(); }
    const double* end() const { return data() + size_; }
    const double& operator[](size_t i) const { return (*column_)[i]; }
    const double& front() const { return (*column_)[0]; }
    const double& back() const { return (*column_)[size_ - 1]; }

    void push_back(double time);
    void reserve(size_t count) { own().reserve(count); }
    void resize(size_t count);
    void clear() { resize(0); }

    friend bool operator==(const SampleTimes& a, const SampleTimes& b);

private:
    std::vector<double>& own();

    std::shared_ptr<std::vector<double>> column_;
    size_t size_ = 0;
};

// One recorded signal: times[i] and values[i] form sample i.
struct LogSignal {
    std::string name;
    SampleTimes times;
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
