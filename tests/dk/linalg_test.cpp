/*
 * Tests the dense solvers and the inverse against hand-computed results, against plain loop
 * versions, and by putting solutions back into the original equations. Matrices are row-major, and
 * the routines work in place on matrix and right-hand side, so the tests keep originals and hand
 * out copies. randomMatrix supplies systems of three difficulties, while sameBits, gap and
 * backwardError judge results from strictest to most tolerant. The sweep over instruction paths
 * changes a setting that later calls share and puts the best path back when it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dk/kernels/lanes.hpp"
#include "dk/kernels/linalg.hpp"

namespace {

using Vec = std::vector<double>;

TEST(Invert, SmallCases) {
    struct Case {
        std::vector<double> m;
        bool ok;
        std::vector<double> inv;
    };
    // The 1e-301 entry is nonzero yet must be refused, so singular means below a threshold, not
    // equal to zero. The matrix {0, 1, 1, 0} needs a row exchange and is its own inverse.
    const Case cases[] = {
        {{4.0}, true, {0.25}},
        {{0.0}, false, {}},
        {{1e-301}, false, {}},
        {{0, 1, 1, 0}, true, {0, 1, 1, 0}},
        {{2, 1, 1, 1}, true, {1, -1, -1, 2}},
    };
    for (const Case& c : cases) {
        // The order comes from the entry count, so 4 entries give n = 2; rounding keeps a square
        // root just under a whole number from being truncated.
        const int n = static_cast<int>(std::lround(std::sqrt(c.m.size())));
        dk::Mat M(n, n);
        M.data = c.m;
        EXPECT_EQ(dk::invert(M), c.ok) << c.m[0];
        if (c.ok) {
            // Exact comparison works because these inverses have entries that a double holds
            // exactly: {2, 1, 1, 1} has determinant 1.
            EXPECT_EQ(M.data, c.inv);
        }
    }
    dk::Mat empty;
    EXPECT_TRUE(dk::invert(empty));
    EXPECT_EQ(empty.rows, 0);
    EXPECT_TRUE(empty.data.empty());
}

TEST(Invert, RandomTimesInverseIsIdentity) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 9;
    dk::Mat M(n, n);
    for (double& e : M.data) e = u(rng);
    dk::Mat Mi = M;
    ASSERT_TRUE(dk::invert(Mi));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += M(r, k) * Mi(k, c);
            EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-12);
        }
}

TEST(Solve, ExchangeAndTies) {
    // The zero pivot forces an exchange.
    Vec A{0, 1, 2, 0}, b{3, 4};
    // The equations read x1 = 3 and 2 x0 = 4, so b must end as (2, 3), in the order of the
    // unknowns despite the exchange.
    ASSERT_TRUE(dk::solveN<2>(A.data(), b.data()));
    EXPECT_EQ(b, (Vec{2, 3}));

    // Equal magnitudes keep the earlier row in every routine: row 0 stays first.
    const Vec tie{1, 2, -1, 3};
    Vec s = tie, sb{1, 1};
    ASSERT_TRUE(dk::solveN<2>(s.data(), sb.data()));
    // An exchange on the tie between 1 and -1 would leave -1 and 3 in the first row.
    EXPECT_EQ(s[0], 1.0);
    EXPECT_EQ(s[1], 2.0);
    Vec l = tie;
    int piv[2] = {-1, -1};
    ASSERT_TRUE(dk::luAny(2, l.data(), piv));
    EXPECT_EQ(piv[0], 0);
    EXPECT_EQ(l[0], 1.0);
    EXPECT_EQ(l[2], -1.0);  // multiplier of row 1
    Vec lb{1, 1};
    dk::lusAny(2, l.data(), piv, lb.data());
    // With multiplier -1, row 1 becomes (0, 5) and its right-hand side 2, so x1 = 2 / 5 = 0.4 and
    // x0 = 1 - 2 * 0.4 = 0.2.
    EXPECT_NEAR(lb[0], 0.2, 1e-15);
    EXPECT_NEAR(lb[1], 0.4, 1e-15);
    dk::Mat M(2, 2);
    M.data = {0.5, 1, -0.5, 1};
    ASSERT_TRUE(dk::invert(M));
    EXPECT_EQ(M.data, (Vec{1, -1, 0.5, 0.5}));
}

TEST(Solve, SingularPivotsFailInEveryRoutine) {
    struct Case {
        const char* what;
        Vec A;
    };
    // The cases put the bad pivot at different stages: the first fails at once, while the other
    // two pass two good pivots and fail only on the last one, which has no rows below it to
    // eliminate.
    const Case cases[] = {
        {"first column zero", {0, 1, 0, 0, 2, 0, 0, 3, 1}},
        {"only the last pivot is zero", {2, 0, 0, 0, 3, 0, 1, 1, 0}},
        {"last pivot below threshold", {1, 0, 0, 0, 1, 0, 0, 0, 1e-301}},
    };
    for (const Case& c : cases) {
        Vec a = c.A, b{1, 2, 3};
        EXPECT_FALSE(dk::solveN<3>(a.data(), b.data())) << c.what;
        // The previous call may have overwritten the matrix before it failed, so each routine gets
        // a new copy. b is not restored, since only the success flag is checked.
        a = c.A;
        EXPECT_FALSE(dk::solveLoop(3, a.data(), b.data())) << c.what;
        a = c.A;
        int piv[3];
        EXPECT_FALSE(dk::luAny(3, a.data(), piv)) << c.what;
        a = c.A;
        EXPECT_FALSE(dk::luLoop(3, a.data(), piv)) << c.what;
        dk::Mat M(3, 3);
        M.data = c.A;
        EXPECT_FALSE(dk::invert(M)) << c.what;
    }
    // Just above the threshold still solves.
    Vec a{1, 0, 0, 1e-299}, b{1, 1e-299};
    ASSERT_TRUE(dk::solveN<2>(a.data(), b.data()));
    // 1e-299 / 1e-299 is exactly 1, so a tiny accepted pivot costs no accuracy here.
    EXPECT_EQ(b[1], 1.0);
}

TEST(Solve, NaNIsNotSingularAndPropagates) {
    Vec a{std::nan(""), 1, 1, 2}, b{1, 1};
    // Success means only that no pivot was found too small; a caller cannot take it as proof that
    // the solution is finite.
    EXPECT_TRUE(dk::solveN<2>(a.data(), b.data()));
    EXPECT_TRUE(std::isnan(b[0]) || std::isnan(b[1]));
    Vec l{1, 1, 1, std::nan("")};
    int piv[2];
    EXPECT_TRUE(dk::luAny(2, l.data(), piv));
}

enum class Kind { Dominant, NearSingular, Sparse };

// Random test systems; Sparse has exact zeros (skipped multipliers) and
// repeated magnitudes (pivot ties).
Vec randomMatrix(int n, Kind kind, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1, 1);
    Vec A(static_cast<size_t>(n) * n);
    for (double& e : A) e = u(rng);
    // The diagonal ends up at least n - 1, and the other n - 1 entries of the row add up to at
    // most n - 1 in magnitude.
    if (kind == Kind::Dominant)
        for (int k = 0; k < n; ++k) A[k * n + k] += n;
    // The last row becomes the first plus noise of at most 1e-11, which makes the two almost
    // dependent. A single row has no other row to copy, hence n > 1.
    if (kind == Kind::NearSingular && n > 1)
        for (int c = 0; c < n; ++c) A[(n - 1) * n + c] = A[c] + 1e-11 * u(rng);
    // Nonzero results are limited to -2, -1, 1 and 2; for example 0.6 doubles to 1.2 and rounds to
    // 1.
    if (kind == Kind::Sparse)
        for (double& e : A) e = u(rng) < 0.3 ? std::round(e * 2) : 0.0;
    // A zero on the diagonal stays there, and its right neighbour, wrapping at the row's end, is
    // raised by 1. For n = 1 the neighbour is the diagonal itself. Larger systems can still be
    // singular, so callers must handle failure.
    if (kind == Kind::Sparse)
        for (int k = 0; k < n; ++k)
            if (A[k * n + k] == 0) A[k * n + (k + 1) % n] += 1.0;
    return A;
}

bool sameBits(const Vec& a, const Vec& b) {
    // Comparing bytes tells 0.0 from -0.0 and accepts identical NaNs, both unlike ==.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Largest |a - b| over the entries, relative to scale.
double gap(const Vec& a, const Vec& b, double scale) {
    double g = 0;
    for (size_t k = 0; k < a.size(); ++k) g = std::max(g, std::fabs(a[k] - b[k]) / scale);
    return g;
}

double largest(const Vec& v) {
    double m = 0;
    for (double e : v) m = std::max(m, std::fabs(e));
    return m;
}

// |A x - b| / (|A| |x| + |b|) in the max norm: small for any backward-stable
// solve, however ill-conditioned A is.
double backwardError(int n, const Vec& A, const Vec& x, const Vec& b) {
    double r = 0;
    for (int i = 0; i < n; ++i) {
        double s = -b[i];
        for (int c = 0; c < n; ++c) s += A[i * n + c] * x[c];
        r = std::max(r, std::fabs(s));
    }
    // A row sums n products, each at most largest(A) * largest(x), hence the factor n. For n = 1,
    // A = 2, x = 3.1 and b = 6 the result is 0.2 / 12.2, about 0.016.
    return r / (largest(A) * largest(x) * n + largest(b));
}

constexpr dk::lanes::Path kPaths[] = {dk::lanes::Path::Narrow, dk::lanes::Path::Wide, dk::lanes::Path::Fused};
const char* const kPathNames[] = {"two lanes", "four lanes", "fused"};

// The per-size bodies against the loops, on every instruction path this
// processor runs. Two and four lanes perform the loop's operations exactly,
// so they agree bit for bit, failures included. The fused path rounds once
// per multiply-add and may sum in another order: it must fail exactly where
// the loop fails and choose the same pivots (the ties in Sparse included),
// with factors and solutions within rounding of the loop's, and on the
// near-singular systems, whose solutions rounding moves a lot, a backward
// error as small as the loop's own.
TEST(Solve, UnrolledMatchesLoopForEverySize) {
    for (int path = 0; path < 3; ++path) {
        // setPath returns the path now in force; a different one means the request was not
        // granted, and testing it would repeat another path under the wrong name.
        if (dk::lanes::setPath(kPaths[path]) != kPaths[path]) continue;
        const bool exact = kPaths[path] != dk::lanes::Path::Fused;
        SCOPED_TRACE(kPathNames[path]);
        // Seeding inside the path loop gives every path the same systems.
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(-1, 1);
        for (int n = 1; n <= 40; ++n) {
            for (Kind kind : {Kind::Dominant, Kind::NearSingular, Kind::Sparse}) {
                for (int rep = 0; rep < 3; ++rep) {
                    const Vec A0 = randomMatrix(n, kind, rng);
                    Vec b0(n);
                    for (double& e : b0) e = u(rng);
                    const double scale = std::max(1.0, largest(A0));

                    Vec a1 = A0, b1 = b0, a2 = A0, b2 = b0;
                    const bool ok1 = dk::solveAny(n, a1.data(), b1.data());
                    const bool ok2 = dk::solveLoop(n, a2.data(), b2.data());
                    ASSERT_EQ(ok1, ok2) << n;
                    if (ok1 && exact) {
                        EXPECT_TRUE(sameBits(b1, b2)) << "solve n=" << n;
                        EXPECT_TRUE(sameBits(a1, a2)) << "solve n=" << n;
                    }

                    Vec l1 = A0, l2 = A0;
                    // Both pivot lists start at -1, so an entry that only one routine writes shows
                    // up as a difference.
                    std::vector<int> p1(n, -1), p2(n, -1);
                    const bool f1 = dk::luAny(n, l1.data(), p1.data());
                    const bool f2 = dk::luLoop(n, l2.data(), p2.data());
                    ASSERT_EQ(f1, f2) << n;
                    // The one-shot solve and the factorisation must also agree with each other on
                    // which systems are singular.
                    ASSERT_EQ(f1, ok1) << n;
                    if (!f1) continue;
                    EXPECT_EQ(p1, p2) << "lu n=" << n;
                    Vec s1 = b0, s2 = b0;
                    dk::lusAny(n, l1.data(), p1.data(), s1.data());
                    dk::lusLoop(n, l2.data(), p2.data(), s2.data());
                    if (exact) {
                        EXPECT_TRUE(sameBits(l1, l2)) << "lu n=" << n;
                        EXPECT_TRUE(sameBits(s1, s2)) << "lus n=" << n;
                    } else {
                        EXPECT_LT(gap(l1, l2, scale), 1e-13) << "lu n=" << n;
                        EXPECT_LT(backwardError(n, A0, s1, b0), 1e-14) << "lus n=" << n;
                        EXPECT_LT(backwardError(n, A0, b1, b0), 1e-14) << "solve n=" << n;
                        // Rows that differ by 1e-11 can magnify a rounding of 1e-16 to about 1e-5
                        // in the solution, far beyond 1e-13.
                        if (kind != Kind::NearSingular) {
                            EXPECT_LT(gap(s1, s2, std::max(1.0, largest(s2))), 1e-13) << "lus n=" << n;
                            EXPECT_LT(gap(b1, b2, std::max(1.0, largest(b2))), 1e-13) << "solve n=" << n;
                        }
                    }

                    // Multiplying back by A0 does not depend on the loop versions, so it also
                    // catches an error that both implementations share.
                    if (kind == Kind::Dominant) {
                        for (int r = 0; r < n; ++r) {
                            double s = 0;
                            for (int c = 0; c < n; ++c) s += A0[r * n + c] * b1[c];
                            EXPECT_NEAR(s, b0[r], 1e-12) << n;
                        }
                        // Factorised and one-shot solves agree.
                        for (int k = 0; k < n; ++k) EXPECT_NEAR(s1[k], b1[k], 1e-13) << n;
                    }
                }
            }
        }
    }
    dk::lanes::setPath(dk::lanes::best());
}

// The loop's backward error is the yardstick the fused path is held to above.
TEST(Solve, NearSingularLoopHasSmallBackwardError) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n : {5, 23, 26}) {
        const Vec A0 = randomMatrix(n, Kind::NearSingular, rng);
        Vec a = A0, b(n);
        for (double& e : b) e = u(rng);
        const Vec b0 = b;
        ASSERT_TRUE(dk::solveLoop(n, a.data(), b.data())) << n;
        // A large solution for right-hand sides within 1 shows that the system really is nearly
        // singular; otherwise the small backward error would prove little.
        EXPECT_GT(largest(b), 1e3) << n;  // ill-conditioned indeed
        EXPECT_LT(backwardError(n, A0, b, b0), 1e-14) << n;
    }
}

TEST(Solve, FactorsServeSeveralRightHandSides) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 21;
    const Vec A0 = randomMatrix(n, Kind::Dominant, rng);
    Vec f = A0;
    std::vector<int> piv(n);
    ASSERT_TRUE(dk::luAny(n, f.data(), piv.data()));
    for (int rep = 0; rep < 4; ++rep) {
        Vec b(n);
        for (double& e : b) e = u(rng);
        Vec x = b, a = A0, y = b;
        // The same f and piv serve all four rounds, so lusAny must leave both unchanged; solveN
        // overwrites its matrix and gets a new copy each time.
        dk::lusAny(n, f.data(), piv.data(), x.data());
        ASSERT_TRUE(dk::solveN<21>(a.data(), y.data()));
        for (int k = 0; k < n; ++k) EXPECT_NEAR(x[k], y[k], 1e-13);
    }
}

}  // namespace
