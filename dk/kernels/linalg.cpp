/*
 * Inverts matrices and solves linear systems in place on row-major arrays, taking as pivot the
 * largest magnitude left in each column. invert reduces a whole matrix, solveLoop eliminates and
 * solves for a single right-hand side, and luLoop leaves factors and row swaps that lusLoop can
 * apply to many right-hand sides. A pivot below kSingular makes the first three return false, with
 * their arguments possibly half reduced.
 */
#include "dk/kernels/linalg.hpp"

#include <cmath>
#include <utility>

namespace dk {

bool invert(Mat& M) {
    Mat work;
    return invert(M, work);
}

// Four lanes where the processor has them; without FMA each product is still
// rounded before its subtraction, so both clones give the same bits.
DK_AVX_CLONES
bool invert(Mat& M, Mat& I) {
    const int n = M.rows;
    if (n < 1) {
        M = Mat();
        return true;
    }
    I.rows = I.cols = n;
    I.data.assign(static_cast<std::size_t>(n) * n, 0.0);
    for (int k = 0; k < n; ++k) I(k, k) = 1.0;
    double* m = M.data.data();
    double* e = I.data.data();
    // The row operations that reduce M to the identity turn I, which starts as the identity, into
    // the inverse.
    for (int j = 0; j < n; ++j) {
        int p = j;
        double best = std::fabs(m[j * n + j]);
        for (int k = j + 1; k < n; ++k) {
            const double a = std::fabs(m[k * n + j]);
            if (a > best) {
                best = a;
                p = k;
            }
        }
        if (best < kSingular) return false;
        if (p != j) {
            for (int c = 0; c < n; ++c) {
                std::swap(m[j * n + c], m[p * n + c]);
                std::swap(e[j * n + c], e[p * n + c]);
            }
        }
        const double r = 1.0 / m[j * n + j];
        for (int c = 0; c < n; ++c) {
            m[j * n + c] *= r;
            e[j * n + c] *= r;
        }
        // Rows above the pivot are cleared as well as those below, so no back substitution
        // follows.
        for (int k = 0; k < n; ++k) {
            if (k == j) continue;
            const double f = m[k * n + j];
            if (f == 0.0) continue;
            for (int c = 0; c < n; ++c) {
                m[k * n + c] -= f * m[j * n + c];
                e[k * n + c] -= f * e[j * n + c];
            }
        }
    }
    M.cols = n;
    std::swap(M.data, I.data);
    return true;
}

namespace {

int pivotRow(int n, const double* A, int j, double& best) {
    int p = j;
    best = std::fabs(A[j * n + j]);
    for (int k = j + 1; k < n; ++k) {
        const double m = std::fabs(A[k * n + j]);
        if (m > best) {
            best = m;
            p = k;
        }
    }
    return p;
}

// Whole rows move, including columns left of the pivot: luLoop keeps its multipliers there, and
// lusLoop relies on them having followed their rows.
void swapRows(int n, double* A, int j, int p) {
    for (int c = 0; c < n; ++c) std::swap(A[j * n + c], A[p * n + c]);
}

// Reads only the diagonal and above. For rows {2, 1} and {0, 4} with b = {4, 8}, b[1] becomes 2
// and then b[0] = (4 - 2) / 2 = 1.
void backSubstitute(int n, const double* A, double* b) {
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int c = i + 1; c < n; ++c) s -= A[i * n + c] * b[c];
        b[i] = s / A[i * n + i];
    }
}

}  // namespace

bool solveLoop(int n, double* A, double* b) {
    if (n <= 0) return true;
    for (int j = 0; j < n - 1; ++j) {
        double best;
        const int p = pivotRow(n, A, j, best);
        if (best < kSingular) return false;
        if (p != j) {
            swapRows(n, A, j, p);
            std::swap(b[j], b[p]);
        }
        const double r = 1.0 / A[j * n + j];
        for (int k = j + 1; k < n; ++k) {
            const double f = A[k * n + j] * r;
            if (f == 0.0) continue;
            // Column j below the pivot is left stale, as back substitution does not read it.
            for (int c = j + 1; c < n; ++c) A[k * n + c] -= f * A[j * n + c];
            b[k] -= f * b[j];
        }
    }
    if (std::fabs(A[n * n - 1]) < kSingular) return false;
    backSubstitute(n, A, b);
    return true;
}

bool luLoop(int n, double* A, int* piv) {
    if (n <= 0) return true;
    for (int k = 0; k < n - 1; ++k) {
        double best;
        const int p = pivotRow(n, A, k, best);
        if (best < kSingular) return false;
        piv[k] = p;
        if (p != k) swapRows(n, A, k, p);
        const double r = 1.0 / A[k * n + k];
        for (int i = k + 1; i < n; ++i) {
            const double l = A[i * n + k] * r;
            // The multiplier takes the place of the entry it eliminates; its factor's unit
            // diagonal is not stored.
            A[i * n + k] = l;
            if (l == 0.0) continue;
            for (int c = k + 1; c < n; ++c) A[i * n + c] -= l * A[k * n + c];
        }
    }
    if (std::fabs(A[n * n - 1]) < kSingular) return false;
    // The last row has nothing to swap with, but lusLoop reads all n entries.
    piv[n - 1] = n - 1;
    return true;
}

void lusLoop(int n, const double* A, const int* piv, double* b) {
    // Swaps must run in ascending k, the order in which luLoop made them.
    for (int k = 0; k < n; ++k)
        if (piv[k] != k) std::swap(b[k], b[piv[k]]);
    for (int k = 0; k < n - 1; ++k)
        for (int i = k + 1; i < n; ++i) b[i] -= A[i * n + k] * b[k];
    backSubstitute(n, A, b);
}

}  // namespace dk
