#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "dk/modes.hpp"

namespace {

using Vec = std::vector<double>;
using C = std::complex<double>;
constexpr double kEps = std::numeric_limits<double>::epsilon();

Vec randomMatrix(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec a(static_cast<std::size_t>(n) * n);
    for (double& x : a) x = u(rng);
    return a;
}

// The decomposition read the way the consumer reads it: eigenvalue k and its
// vector, a pair's second member as the conjugates of the first. Checks the
// pair layout on the way.
struct Modes {
    std::vector<C> values;
    std::vector<std::vector<C>> vectors;
};

Modes readModes(int n, const Vec& wr, const Vec& wi, const Vec& vr) {
    Modes m;
    EXPECT_EQ(wr.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(wi.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(vr.size(), static_cast<std::size_t>(n) * n);
    auto col = [&](int k) { return &vr[static_cast<std::size_t>(k) * n]; };
    for (int k = 0; k < n;) {
        if (wi[k] == 0) {
            m.values.emplace_back(wr[k], 0.0);
            m.vectors.emplace_back(col(k), col(k) + n);
            ++k;
            continue;
        }
        EXPECT_GT(wi[k], 0) << k;
        EXPECT_LT(k + 1, n);
        if (k + 1 >= n) break;
        EXPECT_EQ(wr[k + 1], wr[k]) << k;
        EXPECT_EQ(wi[k + 1], -wi[k]) << k;
        std::vector<C> v(n);
        for (int i = 0; i < n; ++i) v[i] = C(col(k)[i], col(k + 1)[i]);
        m.values.emplace_back(wr[k], wi[k]);
        m.vectors.push_back(v);
        m.values.emplace_back(wr[k], -wi[k]);
        for (C& x : v) x = std::conj(x);
        m.vectors.push_back(v);
        k += 2;
    }
    return m;
}

// max over k of |A v - lambda v| / (|A| |v|), with rows i of A and v weighted
// by w[i] (A's rows scaled by w and columns by 1 / w): the residual of the
// matrix diag(w) A diag(w)^-1 with the vectors diag(w) v.
double residual(int n, const Vec& a, const Modes& m, const Vec& w) {
    double an = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) an = std::hypot(an, w[r] * a[static_cast<std::size_t>(r) * n + c] / w[c]);
    double worst = 0;
    for (std::size_t k = 0; k < m.values.size(); ++k) {
        const std::vector<C>& v = m.vectors[k];
        double rn = 0, vn = 0;
        for (int r = 0; r < n; ++r) {
            C s = 0;
            for (int c = 0; c < n; ++c) s += a[static_cast<std::size_t>(r) * n + c] * v[c];
            rn = std::hypot(rn, std::abs(w[r] * (s - m.values[k] * v[r])));
            vn = std::hypot(vn, std::abs(w[r] * v[r]));
        }
        EXPECT_GT(vn, 0) << k;
        worst = std::max(worst, rn / (an * vn));
    }
    return worst;
}

// Largest distance from an expected eigenvalue to the computed one matched to
// it (nearest unused).
double valueError(std::vector<C> got, const std::vector<C>& want) {
    EXPECT_EQ(got.size(), want.size());
    double worst = 0;
    for (const C& x : want) {
        auto it = std::min_element(got.begin(), got.end(),
                                   [&](const C& p, const C& q) { return std::abs(p - x) < std::abs(q - x); });
        if (it == got.end()) return INFINITY;
        worst = std::max(worst, std::abs(*it - x));
        got.erase(it);
    }
    return worst;
}

TEST(ModesEigen, RandomNonsymmetric) {
    const int n = 51;
    const Vec a = randomMatrix(n, 11);
    Vec wr, wi, vr;
    ASSERT_TRUE(dk::modes::eigen(n, a.data(), wr, wi, vr));
    const Modes m = readModes(n, wr, wi, vr);
    EXPECT_GT(std::count_if(wi.begin(), wi.end(), [](double x) { return x > 0; }), 5);
    EXPECT_LT(residual(n, a, m, Vec(n, 1.0)), 50 * kEps);
}

// A stiff recursion: slow modes just inside the unit circle, fast ones near
// zero, some turning, hidden by an orthogonal similarity and then scaled
// across eight decades (D A0 D^-1), as the companion conductances scale the
// history matrix. Unbalanced, the QR iteration's rounding is relative to the
// 1e8 entries: it misses eigenvalues by up to 0.09 and the residual in A0's
// scaling is 6e-4, while the residual against |A| alone would look fine.
// Balanced, all three stay at rounding.
TEST(ModesEigen, BalancingKeepsEightDecadesAccurate) {
    const int n = 51;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec t(static_cast<std::size_t>(n) * n, 0.0);
    auto T = [&](int r, int c) -> double& { return t[static_cast<std::size_t>(r) * n + c]; };
    std::vector<C> want;
    for (int k = 0; k < n;) {
        if (k % 7 == 3 && k + 1 < n) {
            const double rad = 0.5 + 0.49 * k / n, th = 0.01 + 0.05 * k;
            T(k, k) = T(k + 1, k + 1) = rad * std::cos(th);
            T(k, k + 1) = rad * std::sin(th);
            T(k + 1, k) = -rad * std::sin(th);
            want.emplace_back(rad * std::cos(th), rad * std::sin(th));
            want.emplace_back(rad * std::cos(th), -rad * std::sin(th));
            k += 2;
        } else {
            // Alternately a slow mode (1 - 1e-5 .. 1 - 1e-1) and a fast one (1e-4 .. 1e-1).
            const double x =
                (k % 2) ? 1.0 - std::pow(10.0, -1.0 - 4.0 * k / n) : std::pow(10.0, -4.0 + 3.0 * k / n);
            T(k, k) = x;
            want.emplace_back(x, 0.0);
            ++k;
        }
    }
    // A0 = Q T Q^T with Q a product of three Householder reflections.
    Vec a0 = t;
    for (int h = 0; h < 6; ++h) {
        Vec v(n);
        for (double& x : v) x = u(rng);
        const double vv = std::inner_product(v.begin(), v.end(), v.begin(), 0.0);
        Vec y(n);  // H M H = M - 2 v (v^T M) / vv - 2 (M v) v^T / vv + 4 (v^T M v) v v^T / vv^2
        Vec x(n);
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < n; ++r) y[c] += v[r] * a0[static_cast<std::size_t>(r) * n + c];
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) x[r] += a0[static_cast<std::size_t>(r) * n + c] * v[c];
        const double vmv = std::inner_product(v.begin(), v.end(), x.begin(), 0.0);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                a0[static_cast<std::size_t>(r) * n + c] +=
                    -2 * v[r] * y[c] / vv - 2 * x[r] * v[c] / vv + 4 * vmv * v[r] * v[c] / (vv * vv);
    }
    Vec d(n), a(a0.size());
    for (int k = 0; k < n; ++k) d[k] = std::pow(10.0, 8.0 * k / n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            a[static_cast<std::size_t>(r) * n + c] = d[r] * a0[static_cast<std::size_t>(r) * n + c] / d[c];

    Vec wr, wi, vr;
    ASSERT_TRUE(dk::modes::eigen(n, a.data(), wr, wi, vr));
    const Modes m = readModes(n, wr, wi, vr);
    EXPECT_LT(valueError(m.values, want), 200 * kEps);
    Vec dinv(n);
    for (int k = 0; k < n; ++k) dinv[k] = 1.0 / d[k];
    EXPECT_LT(residual(n, a, m, dinv), 50 * kEps);
    EXPECT_LT(residual(n, a, m, Vec(n, 1.0)), 50 * kEps);
}

// Rotations and scalings [[a, b], [-b, a]] (eigenvalues a +- i b, vector
// (1, i) when b > 0 and (1, -i) when b < 0) among real entries: the
// eigenvalues come out exact within rounding, each pair's vector confined to
// its block.
TEST(ModesEigen, BlockDiagonalKnownPairs) {
    struct Block {
        double a, b;  // b == 0: a 1 x 1 block
    };
    const Block blocks[] = {{0.5, 0.25},  {-3.0, 0}, {0.999, -0.001}, {0, 0},
                            {-0.75, 2.0}, {1e-3, 0}, {2.0, -1e-6}};
    int n = 0;
    for (const Block& b : blocks) n += b.b == 0 ? 1 : 2;
    Vec a(static_cast<std::size_t>(n) * n, 0.0);
    auto A = [&](int r, int c) -> double& { return a[static_cast<std::size_t>(r) * n + c]; };
    struct Want {
        C value;
        int row;  // the block's first row
    };
    std::vector<Want> want;
    int k = 0;
    for (const Block& b : blocks) {
        A(k, k) = b.a;
        want.push_back({C(b.a, std::fabs(b.b)), k});
        if (b.b == 0) {
            ++k;
            continue;
        }
        A(k, k + 1) = b.b;
        A(k + 1, k) = -b.b;
        A(k + 1, k + 1) = b.a;
        want.push_back({C(b.a, -std::fabs(b.b)), k});
        k += 2;
    }
    Vec wr, wi, vr;
    ASSERT_TRUE(dk::modes::eigen(n, a.data(), wr, wi, vr));
    const Modes m = readModes(n, wr, wi, vr);
    for (std::size_t j = 0; j < m.values.size(); ++j) {
        const C& x = m.values[j];
        const auto it = std::find_if(want.begin(), want.end(), [&](const Want& y) {
            return std::abs(x.real() - y.value.real()) <= 2 * kEps * std::abs(y.value) &&
                   std::abs(x.imag() - y.value.imag()) <= 2 * kEps * std::abs(y.value);
        });
        ASSERT_NE(it, want.end()) << x;
        const int f = it->row;
        want.erase(it);
        if (x.imag() <= 0) continue;
        // The vector of a + i |b| on its block's two rows: (1, i) or (1, -i), times a complex scale.
        const std::vector<C>& v = m.vectors[j];
        const C ratio = v[f + 1] / v[f];
        EXPECT_NEAR(ratio.real(), 0, 4 * kEps);
        EXPECT_NEAR(ratio.imag(), A(f, f + 1) > 0 ? 1 : -1, 4 * kEps);
        for (int i = 0; i < n; ++i)
            if (i != f && i != f + 1) {
                EXPECT_LE(std::abs(v[i]), 4 * kEps);
            }
    }
    EXPECT_LT(residual(n, a, m, Vec(n, 1.0)), 4 * kEps);
}

// A D-scaled matrix's inverse is D A0^-1 D^-1: its error relative to entry
// (r, c) scales with d[r] / d[c], so the residual is weighed in A0's scaling.
TEST(ModesInverse, TimesMatrixIsIdentity) {
    const int n = 51;
    struct Case {
        const char* name;
        double decades;
    };
    for (const Case& cs : {Case{"random", 0.0}, Case{"eight decades", 8.0}}) {
        const Vec a0 = randomMatrix(n, 21);
        Vec d(n), a(a0.size());
        for (int k = 0; k < n; ++k) d[k] = std::pow(10.0, cs.decades * k / n);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                a[static_cast<std::size_t>(r) * n + c] = d[r] * a0[static_cast<std::size_t>(r) * n + c] / d[c];
        Vec inv;
        ASSERT_TRUE(dk::modes::inverse(n, a.data(), inv)) << cs.name;
        ASSERT_EQ(inv.size(), a.size());
        double worst = 0;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                double s = 0;
                for (int k = 0; k < n; ++k)
                    s += a[static_cast<std::size_t>(r) * n + k] * inv[static_cast<std::size_t>(k) * n + c];
                worst = std::max(worst, std::fabs(s - (r == c ? 1.0 : 0.0)) * d[c] / d[r]);
            }
        EXPECT_LT(worst, 1e-12) << cs.name;
    }
}

TEST(ModesInverse, SingularOrNotFiniteFails) {
    const int n = 6;
    const Vec base = randomMatrix(n, 8);
    auto with = [&](auto edit) {
        Vec a = base;
        edit(a);
        return a;
    };
    const std::pair<const char*, Vec> cases[] = {
        {"zero row", with([](Vec& a) {
             for (int c = 0; c < n; ++c) a[2 * n + c] = 0.0;
         })},
        {"equal rows", with([](Vec& a) { std::copy(a.begin(), a.begin() + n, a.begin() + 4 * n); })},
        {"column the sum of two", with([](Vec& a) {
             for (int r = 0; r < n; ++r) a[r * n + 5] = a[r * n + 1] + a[r * n + 3];
         })},
        {"eight decades, column the sum of two", with([](Vec& a) {
             for (int r = 0; r < n; ++r) {
                 a[r * n + 5] = a[r * n + 1] + a[r * n + 3];
                 for (int c = 0; c < n; ++c) a[r * n + c] *= std::pow(10.0, 8.0 * (r - c) / n);
             }
         })},
        {"NaN", with([](Vec& a) { a[7] = NAN; })},
        {"infinite", with([](Vec& a) { a[30] = -INFINITY; })},
    };
    for (const auto& [name, a] : cases) {
        Vec inv{1.0};
        EXPECT_FALSE(dk::modes::inverse(n, a.data(), inv)) << name;
        EXPECT_TRUE(inv.empty()) << name;
    }
}

TEST(ModesEigen, NotFiniteFails) {
    for (double bad : {NAN, INFINITY}) {
        Vec a = randomMatrix(5, 2);
        a[12] = bad;
        Vec wr{1.0}, wi{1.0}, vr{1.0};
        EXPECT_FALSE(dk::modes::eigen(5, a.data(), wr, wi, vr)) << bad;
        EXPECT_TRUE(wr.empty() && wi.empty() && vr.empty()) << bad;
    }
}

}  // namespace
