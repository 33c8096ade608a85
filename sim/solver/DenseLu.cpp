/*
 * Factors a dense row-major n x n matrix by Gaussian elimination with row pivoting, then repacks
 * the factors for repeated solves. factor eliminates in lu_ and then copies the result column by
 * column into columns_, together with the reciprocal diagonal and the row span of non-zeros in
 * each column. solve reads only those copies and pivot_, so one factor serves any number of
 * right-hand sides. solve is meaningful only after a factor call that returned true.
 */
#include "sim/solver/DenseLu.h"

#include <cmath>
#include <utility>

namespace torvex::sim::solver {

namespace {
// A pivot this much smaller than the largest entry of the original column
// means the matrix is singular for all practical purposes.
constexpr double kSingularRatio = 1e-14;
}  // namespace

// `matrix` must hold at least n * n values. columnScale is the largest absolute entry of each
// column, taken before elimination, so the singularity test is relative to the original matrix.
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
        // Rejects a column whose best pivot is at most 1e-14 of that column's original largest
        // entry. The negated comparison also rejects NaN, and the bestAbs == 0 test catches an
        // all-zero column, whose scale is 0.
        if (!(bestAbs > kSingularRatio * columnScale[k]) || bestAbs == 0) return false;
        // Records the row swapped with k at step k; solve replays these swaps in the same order.
        pivot_[k] = best;
        if (best != k)
            for (int c = 0; c < n; ++c) std::swap(a[k * n + c], a[best * n + c]);
        const double inverse = 1.0 / a[k * n + k];
        for (int r = k + 1; r < n; ++r) {
            double& l = a[r * n + k];
            // Zero multipliers are common in sparse circuit matrices and skip the row update
            // entirely.
            if (l == 0) continue;
            // The multiplier replaces the eliminated entry; L's unit diagonal is implied and never
            // stored.
            l *= inverse;
            const double f = l;
            double* row = a + r * n;
            const double* pivotRow = a + k * n;
            for (int c = k + 1; c < n; ++c) row[c] -= f * pivotRow[c];
        }
    }
    columns_.resize(lu_.size());
    inverseDiagonal_.resize(static_cast<size_t>(n));
    lowerEnd_.resize(static_cast<size_t>(n));
    upperBegin_.resize(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        // Transposes the factors so that column k of both L and U is contiguous for the solve.
        for (int c = 0; c < n; ++c) columns_[c * n + r] = a[r * n + c];
        inverseDiagonal_[r] = 1.0 / a[r * n + r];
    }
    for (int k = 0; k < n; ++k) {
        const double* column = columns_.data() + k * n;
        // The range defaults to k + 1 (empty) when no entry below the diagonal is non-zero. Only
        // trailing zeros are trimmed; zeros inside the span stay.
        int end = k + 1;
        for (int r = n - 1; r > k; --r)
            if (column[r] != 0) {
                end = r + 1;
                break;
            }
        int begin = k;
        // upperBegin is the first non-zero row above the diagonal, or k (empty) when there is
        // none.
        for (int r = 0; r < k; ++r)
            if (column[r] != 0) {
                begin = r;
                break;
            }
        lowerEnd_[k] = end;
        upperBegin_[k] = begin;
    }
    return true;
}

void DenseLu::solve(double* b) const {
    const int n = n_;
    const double* columns = columns_.data();
    // Applies the recorded swaps to b in the order the factorisation made them.
    for (int k = 0; k < n; ++k)
        if (pivot_[k] != k) std::swap(b[k], b[pivot_[k]]);
    // Forward substitution with unit-diagonal L, done column by column. A zero b[k] contributes
    // nothing, so its column is skipped.
    for (int k = 0; k + 1 < n; ++k) {
        const double bk = b[k];
        if (bk == 0) continue;
        const double* column = columns + k * n;
        for (int r = k + 1, end = lowerEnd_[k]; r < end; ++r) b[r] -= column[r] * bk;
    }
    // Back substitution: scales by the stored reciprocal pivot, then removes x[k] from the rows
    // above it within the column's span.
    for (int k = n - 1; k >= 0; --k) {
        const double bk = b[k] * inverseDiagonal_[k];
        b[k] = bk;
        const double* column = columns + k * n;
        for (int r = upperBegin_[k]; r < k; ++r) b[r] -= column[r] * bk;
    }
}

}  // namespace torvex::sim::solver
