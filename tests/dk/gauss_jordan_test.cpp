#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dk/kernels/gauss_jordan.hpp"

namespace {

constexpr int L = dk::gj::kMaxSize;

// A reduced system in the kernel's layout and the matrix it stands for.
struct Reduced {
    int m = 0, K = 0;
    std::vector<double> jk, zt, M;  // M row-major, m x m

    Reduced(int m_, int K_) : m(m_), K(K_), jk(K_ * L, 0.0), zt(K_ * m_ * L, 0.0), M(m_ * m_, 0.0) {}

    // Port a's block is w_a = 1 + a % K ports wide, its terms past w_a +0.
    void fill(std::mt19937& g, double scale) {
        std::uniform_real_distribution<double> u(-1, 1);
        for (int a = 0; a < m; ++a)
            for (int k = 0; k <= a % K; ++k) {
                jk[k * L + a] = scale * u(g);
                for (int b = 0; b < m; ++b) zt[(k * m + b) * L + a] = u(g);
            }
        assemble();
    }

    void assemble() {
        for (int a = 0; a < m; ++a)
            for (int b = 0; b < m; ++b) {
                double s = a == b ? 1.0 : 0.0;
                for (int k = 0; k < K; ++k) s -= jk[k * L + a] * zt[(k * m + b) * L + a];
                M[a * m + b] = s;
            }
    }

    // Largest |M inv - I|.
    double miss(const std::vector<double>& inv) const {
        double worst = 0;
        for (int a = 0; a < m; ++a)
            for (int b = 0; b < m; ++b) {
                double s = 0;
                for (int k = 0; k < m; ++k) s += M[a * m + k] * inv[b * L + k];
                worst = std::max(worst, std::fabs(s - (a == b ? 1.0 : 0.0)));
            }
        return worst;
    }
};

// Every size and block width, from matrices near the identity to ones whose
// slopes dominate it (where the pivots leave the diagonal): M inv = I, and
// apply solves M x = y.
TEST(GaussJordan, InvertsEverySizeAndWidth) {
    std::mt19937 g(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int m = 1; m <= L; ++m) {
        if (!dk::gj::serves(m)) GTEST_SKIP() << "no eight-lane path";
        for (int K = 1; K <= 3; ++K)
            for (double scale : {0.1, 10.0, 1000.0}) {
                Reduced r(m, K);
                r.fill(g, scale);
                std::vector<double> inv(m * L, -1.0);
                ASSERT_TRUE(dk::gj::invertReduced(m, K, r.jk.data(), r.zt.data(), inv.data())) << m;
                EXPECT_LT(r.miss(inv), 1e-9) << "m " << m << " K " << K << " scale " << scale;
                std::vector<double> y(L, 0.0), x;
                for (int a = 0; a < m; ++a) y[a] = u(g);
                x = y;
                dk::gj::apply(m, inv.data(), x.data());
                for (int a = 0; a < m; ++a) {
                    double s = 0;
                    for (int b = 0; b < m; ++b) s += r.M[a * m + b] * x[b];
                    EXPECT_NEAR(s, y[a], 1e-9 * (1 + std::fabs(y[a]))) << m;
                }
                for (int a = m; a < L; ++a) EXPECT_EQ(x[a], 0.0) << "apply writes past m";
            }
    }
}

// A permutation has a zero diagonal: only pivoting inverts it, exactly.
TEST(GaussJordan, PivotsOffTheDiagonal) {
    const int m = 11;
    if (!dk::gj::serves(m)) GTEST_SKIP() << "no eight-lane path";
    Reduced r(m, 1);
    for (int a = 0; a < m; ++a) {
        r.jk[a] = 1.0;
        for (int b = 0; b < m; ++b) r.zt[b * L + a] = (a == b ? 1.0 : 0.0) - ((a + 3) % m == b ? 2.0 : 0.0);
    }
    r.assemble();
    std::vector<double> inv(m * L);
    ASSERT_TRUE(dk::gj::invertReduced(m, 1, r.jk.data(), r.zt.data(), inv.data()));
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) EXPECT_EQ(inv[b * L + a], (b + 3) % m == a ? 0.5 : 0.0) << a << " " << b;
}

// A row of zeros (a port whose slopes cancel its unit diagonal), or a slope
// that is not a number, fails rather than inverts.
TEST(GaussJordan, SingularOrNaNFails) {
    const int m = 9;
    if (!dk::gj::serves(m)) GTEST_SKIP() << "no eight-lane path";
    std::mt19937 g(3);
    for (int which = 0; which < 2; ++which) {
        Reduced r(m, 2);
        r.fill(g, 1.0);
        if (which == 0) {
            r.jk[4] = 1.0;
            r.jk[L + 4] = 0.0;
            for (int b = 0; b < m; ++b) r.zt[b * L + 4] = b == 4 ? 1.0 : 0.0;
        } else {
            r.jk[L + 7] = std::numeric_limits<double>::quiet_NaN();
        }
        std::vector<double> inv(m * L);
        EXPECT_FALSE(dk::gj::invertReduced(m, 2, r.jk.data(), r.zt.data(), inv.data())) << which;
    }
}

}  // namespace
