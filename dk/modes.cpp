#include "dk/modes.hpp"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace dk::modes {

namespace {

bool allFinite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// Parlett and Reinsch's balancing as LAPACK's dgebal does it, without its
// permutations: row i divided and column i multiplied by a power of two f
// whenever that brings the two off-diagonal norms within 5 % of their sum
// closer, until no row changes. A similarity D^-1 M D, exact in floating point;
// d receives D. Without it the QR iteration's errors scale with the largest
// entries, and the eigenvalues of the slow modes drown in those of the stiff
// companion conductances.
void balance(Eigen::MatrixXd& m, Eigen::VectorXd& d) {
    const Eigen::Index n = m.rows();
    d.setOnes(n);
    const double sfmin1 = std::numeric_limits<double>::min() / std::numeric_limits<double>::epsilon();
    const double sfmax1 = 1.0 / sfmin1;
    const double sfmin2 = 2.0 * sfmin1;
    const double sfmax2 = 1.0 / sfmin2;
    // A handful of sweeps settle any matrix; the cap only guards the loop.
    for (int sweep = 0; sweep < 100; ++sweep) {
        bool changed = false;
        for (Eigen::Index i = 0; i < n; ++i) {
            double c = std::hypot(m.col(i).head(i).stableNorm(), m.col(i).tail(n - 1 - i).stableNorm());
            double r = std::hypot(m.row(i).head(i).stableNorm(), m.row(i).tail(n - 1 - i).stableNorm());
            if (c == 0.0 || r == 0.0) continue;
            double ca = m.col(i).cwiseAbs().maxCoeff();
            double ra = m.row(i).cwiseAbs().maxCoeff();
            const double s = c + r;
            double f = 1.0;
            double g = r / 2.0;
            while (c < g && std::max({f, c, ca}) < sfmax2 && std::min({r, g, ra}) > sfmin2) {
                f *= 2.0, c *= 2.0, ca *= 2.0, r /= 2.0, g /= 2.0, ra /= 2.0;
            }
            g = c / 2.0;
            while (g >= r && std::max(r, ra) < sfmax2 && std::min({f, c, g, ca}) > sfmin2) {
                f /= 2.0, c /= 2.0, g /= 2.0, ca /= 2.0, r *= 2.0, ra *= 2.0;
            }
            if (c + r >= 0.95 * s) continue;
            if (f < 1.0 && d[i] < 1.0 && f * d[i] <= sfmin1) continue;
            if (f > 1.0 && d[i] > 1.0 && d[i] >= sfmax1 / f) continue;
            d[i] *= f;
            m.row(i) *= 1.0 / f;
            m.col(i) *= f;
            changed = true;
        }
        if (!changed) break;
    }
}

}  // namespace

bool eigen(int n, const double* a, std::vector<double>& wr, std::vector<double>& wi, std::vector<double>& vr) {
    wr.clear();
    wi.clear();
    vr.clear();
    if (n < 0) return false;
    if (n == 0) return true;
    Eigen::MatrixXd m(n, n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const double x = a[static_cast<std::size_t>(r) * n + c];
            if (!std::isfinite(x)) return false;
            m(r, c) = x;
        }
    Eigen::VectorXd d;
    balance(m, d);
    const Eigen::EigenSolver<Eigen::MatrixXd> es(m, true);
    if (es.info() != Eigen::Success) return false;
    // The real form of the vectors: a complex pair's real and imaginary parts
    // in consecutive columns. Its pairs are told by an imaginary part that is
    // not zero, exactly as the Schur form's 2 x 2 blocks gave them (the complex
    // form decides by a relative threshold and can split a slowly turning pair).
    Eigen::MatrixXd v = es.pseudoEigenvectors();
    const Eigen::VectorXcd& w = es.eigenvalues();
    wr.resize(n);
    wi.resize(n);
    for (int k = 0; k < n; ++k) {
        wr[k] = w[k].real();
        wi[k] = w[k].imag();
    }
    v = d.asDiagonal() * v;
    for (int k = 0; k < n;) {
        if (wi[k] == 0.0) {
            const double s = v.col(k).stableNorm();
            if (s > 0.0) v.col(k) /= s;
            ++k;
            continue;
        }
        if (k + 1 == n || wr[k + 1] != wr[k] || wi[k + 1] != -wi[k]) return false;
        // The vector of the conjugate is the conjugate vector: keep the one of
        // the eigenvalue with positive imaginary part.
        if (wi[k] < 0.0) {
            wi[k] = -wi[k];
            wi[k + 1] = -wi[k + 1];
            v.col(k + 1) = -v.col(k + 1);
        }
        const double s = std::hypot(v.col(k).stableNorm(), v.col(k + 1).stableNorm());
        if (s > 0.0) {
            v.col(k) /= s;
            v.col(k + 1) /= s;
        }
        k += 2;
    }
    vr.assign(v.data(), v.data() + static_cast<std::size_t>(n) * n);
    if (!allFinite(wr) || !allFinite(wi) || !allFinite(vr)) {
        wr.clear();
        wi.clear();
        vr.clear();
        return false;
    }
    return true;
}

bool inverse(int n, const double* a, std::vector<double>& inv) {
    inv.clear();
    if (n < 0) return false;
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    std::vector<double> u(a, a + nn);
    std::vector<double> e(nn, 0.0);
    std::vector<double> rowScale(n);
    std::vector<double> colMax(n, 0.0);
    // Rows scaled by powers of two to a largest entry in [0.5, 1): the pivot
    // choice and the singularity test then do not depend on how the equations
    // are scaled, and the scaling costs no rounding.
    for (int r = 0; r < n; ++r) {
        double* row = &u[static_cast<std::size_t>(r) * n];
        double mx = 0.0;
        for (int c = 0; c < n; ++c) {
            if (!std::isfinite(row[c])) return false;
            mx = std::max(mx, std::fabs(row[c]));
        }
        if (mx == 0.0) return false;
        int ex = 0;
        std::frexp(mx, &ex);
        rowScale[r] = std::ldexp(1.0, -ex);
        for (int c = 0; c < n; ++c) {
            row[c] *= rowScale[r];
            colMax[c] = std::max(colMax[c], std::fabs(row[c]));
        }
        e[static_cast<std::size_t>(r) * n + r] = 1.0;
    }
    const double tiny = n * std::numeric_limits<double>::epsilon();
    auto at = [n](std::vector<double>& m, int r, int c) -> double& {
        return m[static_cast<std::size_t>(r) * n + c];
    };
    for (int j = 0; j < n; ++j) {
        int p = j;
        for (int k = j + 1; k < n; ++k)
            if (std::fabs(at(u, k, j)) > std::fabs(at(u, p, j))) p = k;
        // Below this the pivot is rounding left from dependent columns.
        if (!(std::fabs(at(u, p, j)) > tiny * colMax[j])) return false;
        if (p != j) {
            std::swap_ranges(&at(u, j, 0), &at(u, j, 0) + n, &at(u, p, 0));
            std::swap_ranges(&at(e, j, 0), &at(e, j, 0) + n, &at(e, p, 0));
        }
        const double piv = at(u, j, j);
        for (int k = j + 1; k < n; ++k) {
            const double l = at(u, k, j) / piv;
            if (l == 0.0) continue;
            for (int c = j + 1; c < n; ++c) at(u, k, c) -= l * at(u, j, c);
            for (int c = 0; c < n; ++c) at(e, k, c) -= l * at(e, j, c);
        }
    }
    for (int j = n - 1; j >= 0; --j) {
        for (int k = j + 1; k < n; ++k) {
            const double f = at(u, j, k);
            if (f == 0.0) continue;
            for (int c = 0; c < n; ++c) at(e, j, c) -= f * at(e, k, c);
        }
        const double r = 1.0 / at(u, j, j);
        for (int c = 0; c < n; ++c) at(e, j, c) *= r;
    }
    // (R A)^-1 = A^-1 R^-1, so A^-1 takes R back on its columns.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) at(e, r, c) *= rowScale[c];
    if (!allFinite(e)) return false;
    inv = std::move(e);
    return true;
}

}  // namespace dk::modes
