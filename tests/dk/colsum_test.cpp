#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dk/kernels/colsum.hpp"
#include "dk/kernels/lanes.hpp"

namespace {

// The register-blocked sum must equal the plain column-by-column loop bit for
// bit at two and four lanes, for lengths that use every chunk size and tail,
// with repeated columns and huge and tiny magnitudes where order would show.
// The fused path rounds once per term, so it must stay within a few roundings
// of the sum of the terms' magnitudes instead, and give each row exactly the
// fused multiply-adds in column order, on four lanes or eight alike.
TEST(Colsum, MatchesTheColumnLoop) {
    using dk::lanes::Path;
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int len : {1, 2, 3, 4, 5, 8, 11, 13, 29, 32, 33, 47}) {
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
            std::vector<double> want = r0, fused = r0, size(len + 1);
            for (int k = 0; k < len; ++k) size[k] = std::fabs(r0[k]);
            for (int j = 0; j < count; ++j)
                for (int k = 0; k < len; ++k) {
                    const double t = scale[j] * cols[static_cast<size_t>(which[j]) * stride + k];
                    want[k] += t;
                    fused[k] = std::fma(scale[j], cols[static_cast<size_t>(which[j]) * stride + k], fused[k]);
                    size[k] += std::fabs(t);
                }
            for (Path p : {Path::Narrow, Path::Wide, Path::Fused}) {
                if (dk::lanes::setPath(p) != p) continue;
                std::vector<double> r = r0;
                dk::colsum::add(len, r.data(), cols.data(), stride, which.data(), scale.data(), count);
                const char* name = p == Path::Narrow ? "two lanes" : p == Path::Wide ? "four lanes" : "fused";
                if (p != Path::Fused) {
                    EXPECT_EQ(std::memcmp(r.data(), want.data(), r.size() * sizeof(double)), 0)
                        << "len " << len << ", " << count << " columns, " << name;
                    continue;
                }
                for (int k = 0; k < len; ++k)
                    EXPECT_LE(std::fabs(r[k] - want[k]), 4e-16 * (count + 1) * size[k])
                        << "len " << len << ", " << count << " columns, row " << k;
                EXPECT_EQ(std::memcmp(r.data(), fused.data(), r.size() * sizeof(double)), 0)
                    << "len " << len << ", " << count << " columns, not the fused column order";
                EXPECT_EQ(r[len], r0[len]) << "wrote past the end";
            }
        }
    }
    dk::lanes::setPath(dk::lanes::best());
}

}  // namespace
