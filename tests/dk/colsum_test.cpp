#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dk/colsum.hpp"
#include "dk/lanes.hpp"

namespace {

// The register-blocked sum must equal the plain column-by-column loop bit for
// bit at both widths, for lengths that use every chunk size and tail, with
// repeated columns and huge and tiny magnitudes where order would show.
TEST(Colsum, MatchesTheColumnLoop) {
    const bool wideAtStart = dk::lanes::wide();
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int len : {1, 2, 3, 5, 8, 11, 13, 29}) {
        for (int count : {0, 1, 3, 7}) {
            const int stride = len + 3, ncols = 5;
            std::vector<double> cols(static_cast<size_t>(stride) * ncols), r0(len + 1);
            for (double& e : cols) e = u(rng) * std::exp(30 * u(rng));
            for (double& e : r0) e = u(rng) * std::exp(30 * u(rng));
            std::vector<int> which(count);
            std::vector<double> scale(count);
            for (int j = 0; j < count; ++j) {
                which[j] = static_cast<int>(rng() % ncols);
                scale[j] = u(rng) * std::exp(30 * u(rng));
            }
            std::vector<double> want = r0;
            for (int j = 0; j < count; ++j)
                for (int k = 0; k < len; ++k) want[k] += scale[j] * cols[static_cast<size_t>(which[j]) * stride + k];
            for (bool wide : {false, true}) {
                dk::lanes::setWide(wide);
                std::vector<double> r = r0;
                dk::colsum::add(len, r.data(), cols.data(), stride, which.data(), scale.data(), count);
                EXPECT_EQ(std::memcmp(r.data(), want.data(), r.size() * sizeof(double)), 0)
                    << "len " << len << ", " << count << " columns, " << (dk::lanes::wide() ? "four" : "two")
                    << " lanes";
            }
        }
    }
    dk::lanes::setWide(wideAtStart);
}

}  // namespace
