#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace torvex::sim::solver {

// LU factorisation with partial pivoting of a dense n x n matrix, row-major.
// Factor once per matrix, then solve as often as needed without allocating.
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
    std::vector<double> lu_;
    std::vector<int32_t> pivot_;
};

}  // namespace torvex::sim::solver
