#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace torvex::sim::solver {

// LU factorisation with partial pivoting of a dense n x n matrix, row-major.
// Factor once per matrix, then solve as often as needed without allocating;
// the solve runs down columns so that its inner loops vectorise.
class DenseLu {
public:
    // Factors `matrix` (n * n values); false when it is singular, i.e. a pivot
    // falls below `tolerance` times the largest entry of its column.
    bool factor(std::span<const double> matrix, int n);
    // Solves in place: b holds the right-hand side and receives x.
    void solve(double* b) const;
    int size() const { return n_; }

private:
    int n_ = 0;
    std::vector<double> lu_;       // row-major while factoring
    std::vector<double> columns_;  // the factors column by column, for the solve
    std::vector<double> inverseDiagonal_;
    // Circuit matrices are sparse: per column, the rows that can hold
    // non-zeros, below the diagonal [k + 1, lowerEnd) and above [upperBegin, k).
    std::vector<int32_t> lowerEnd_, upperBegin_;
    std::vector<int32_t> pivot_;
};

}  // namespace torvex::sim::solver
