/*
 * Copy-on-write for a column of sample times that several signals can share, each seeing its own
 * length.
 */
#include "project/Log.h"

#include <algorithm>

namespace torvex {

SampleTimes::SampleTimes(std::vector<double> times)
    : column_(std::make_shared<std::vector<double>>(std::move(times))), size_(column_->size()) {}

// The count is cut to the column's length, and to 0 without a column.
SampleTimes::SampleTimes(std::shared_ptr<std::vector<double>> column, size_t count)
    : column_(std::move(column)), size_(std::min(count, column_ ? column_->size() : 0)) {}

// Copies the visible times into a new column when another object shares it or it holds more than
// this object sees, so a change never reaches another signal.
std::vector<double>& SampleTimes::own() {
    if (!column_) {
        column_ = std::make_shared<std::vector<double>>();
    } else if (column_.use_count() > 1 || column_->size() != size_) {
        column_ = std::make_shared<std::vector<double>>(begin(), end());
    }
    return *column_;
}

void SampleTimes::push_back(double time) {
    own().push_back(time);
    ++size_;
}

void SampleTimes::resize(size_t count) {
    own().resize(count);
    size_ = count;
}

// Only the visible times are compared, so objects over different columns are equal when their
// first size() times match.
bool operator==(const SampleTimes& a, const SampleTimes& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

}  // namespace torvex
