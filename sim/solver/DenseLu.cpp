#include "sim/solver/DenseLu.h"

#include <cmath>
#include <utility>

namespace torvex::sim::solver {

namespace {
// A pivot this much smaller than the largest entry of the original column
// means the matrix is singular for all practical purposes.
constexpr double kSingularRatio = 1e-14;
}  // namespace

bool DenseLu::factor(std::span<const double> matrix, int n) {
    n_ = n;
    lu_.assign(matrix.begin(), matrix.begin() + static_cast<ptrdiff_t>(n) * n);
    pivot_.resize(static_cast<size_t>(n));
    std::vector<double> columnScale(static_cast<size_t>(n), 0.0);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) columnScale[c] = std::max(columnScale[c], std::fabs(lu_[r * n + c]));
    double* a = lu_.data();
    for (int k = 0; k < n; ++k) {
        int best = k;
        double bestAbs = std::fabs(a[k * n + k]);
        for (int r = k + 1; r < n; ++r) {
            double v = std::fabs(a[r * n + k]);
            if (v > bestAbs) {
                bestAbs = v;
                best = r;
            }
        }
        if (!(bestAbs > kSingularRatio * columnScale[k]) || bestAbs == 0) return false;
        pivot_[k] = best;
        if (best != k)
            for (int c = 0; c < n; ++c) std::swap(a[k * n + c], a[best * n + c]);
        const double inverse = 1.0 / a[k * n + k];
        for (int r = k + 1; r < n; ++r) {
            double& l = a[r * n + k];
            if (l == 0) continue;
            l *= inverse;
            const double f = l;
            double* row = a + r * n;
            const double* pivotRow = a + k * n;
            for (int c = k + 1; c < n; ++c) row[c] -= f * pivotRow[c];
        }
    }
    return true;
}

void DenseLu::solve(double* b) const {
    const int n = n_;
    const double* a = lu_.data();
    for (int k = 0; k < n; ++k)
        if (pivot_[k] != k) std::swap(b[k], b[pivot_[k]]);
    for (int r = 1; r < n; ++r) {
        const double* row = a + r * n;
        double s = b[r];
        for (int c = 0; c < r; ++c) s -= row[c] * b[c];
        b[r] = s;
    }
    for (int r = n - 1; r >= 0; --r) {
        const double* row = a + r * n;
        double s = b[r];
        for (int c = r + 1; c < n; ++c) s -= row[c] * b[c];
        b[r] = s / row[r];
    }
}

}  // namespace torvex::sim::solver
