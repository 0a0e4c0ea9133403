// The inlined exp, log and log-of-ramp against long double (64-bit
// mantissa) evaluations, over dense grids and the switches into the C library.
#include "krt/fastmath.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr double U = 0x1p-53;  // unit roundoff

// Dense steps plus random points, so that every table entry is hit many times.
template <class Check>
void sweep(double lo, double hi, double step, Check check) {
    for (double x = lo; x <= hi; x += step) check(x);
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> d(lo, hi);
    for (int n = 0; n < 200000; ++n) check(d(gen));
}

TEST(FastMath, ExpWithinItsBound) {
    double worst = 0;
    sweep(-708, 709, 1.1e-3, [&](double x) {
        const long double want = std::exp(static_cast<long double>(x));
        const double rel = static_cast<double>(std::abs((krt::fm::exp(x) - want) / want));
        worst = std::max(worst, rel);
    });
    EXPECT_LT(worst, 3.2 * U);  // 1.6 ulp
    std::printf("exp: worst %.2f ulp\n", worst / (2 * U));
}

TEST(FastMath, LogWithinItsBound) {
    double worst = 0;
    auto check = [&](double x) {
        const long double want = std::log(static_cast<long double>(x));
        const double err = static_cast<double>(std::abs(krt::fm::log(x) - want));
        worst = std::max(worst, err / std::max(static_cast<double>(std::abs(want)), 1e-300));
        // Near 1, where the result is the polynomial alone.
        EXPECT_LE(err, 4 * U * std::abs(static_cast<double>(want)) + 0x1p-59) << x;
    };
    sweep(-745, 709, 1.1e-3, [&](double t) { check(std::exp(t)); });
    sweep(0.97, 1.03, 1e-7, check);
    EXPECT_LT(worst, 4 * U);  // 2 ulp
    std::printf("log: worst %.2f ulp\n", worst / (2 * U));
}

TEST(FastMath, ArgumentsOutsideTheFastRangesGiveTheLibraryResults) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double x : {-746.5, -745.0, -720.0, -708.5, 709.5, 710.0, 1e6, -1e6, inf, -inf})
        EXPECT_EQ(krt::fm::exp(x), std::exp(x)) << x;
    EXPECT_TRUE(std::isnan(krt::fm::exp(std::nan(""))));
    for (double x : {0.0, -1.0, 1e-310, 4.9e-324, 0x1p1023, 1.7e308, inf}) {
        if (std::isnan(std::log(x)))
            EXPECT_TRUE(std::isnan(krt::fm::log(x))) << x;
        else
            EXPECT_EQ(krt::fm::log(x), std::log(x)) << x;
    }
    EXPECT_TRUE(std::isnan(krt::fm::log(std::nan(""))));
}

TEST(FastMath, LogSoftplusWithinItsBound) {
    double worst = 0;
    sweep(-12.5, 35, 1.3e-5, [&](double x) {
        const long double xl = x;
        const long double want = std::log(std::log1p(std::exp(xl)));
        const double err = static_cast<double>(std::abs(krt::fm::logSoftplus(x) - want));
        worst = std::max(worst, err / std::max(1.0, static_cast<double>(std::abs(want))));
    });
    // Both ends of the table, and the segment edges at odd multiples of 1/8.
    for (double x : {-12.5, 35.0, -12.375, 0.125, 34.875}) {
        for (double y : {std::nextafter(x, -INFINITY), x, std::nextafter(x, INFINITY)}) {
            if (y < -12.5 || y > 35) continue;
            const long double want = std::log(std::log1p(std::exp(static_cast<long double>(y))));
            EXPECT_LE(std::abs(krt::fm::logSoftplus(y) - want), 8 * U * std::max(1.0L, std::abs(want))) << y;
        }
    }
    EXPECT_LT(worst, 4 * U);  // 2^-51 max(1, |result|)
    std::printf("logSoftplus: worst %.2f * 2^-53 max(1, |result|)\n", worst / U);
}

}  // namespace
