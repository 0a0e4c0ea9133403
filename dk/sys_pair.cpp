// The map products of two networks that share their maps (the channels of a
// stereo pair): each matrix panel is loaded once and multiplies both
// right-hand sides. Every row of each product is summed exactly as
// Sys::Csr::apply sums it on the same path (sys.cpp), so each channel gets
// the bits it gets alone.
#include <cstddef>

#include "dk/kernels/kernels.hpp"
#include "dk/sys.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DK_PAIR_AVX 1
#endif

namespace dk {

#if defined(__SSE2__)
namespace {

// Q panels of four rows, two lanes per register, multiply then add in
// column order (apply's two-lane path).
template <int Q>
void narrow2(const double* panel, int nc, const double* x0, const double* x1, double* y0, double* y1) {
    __m128d a[2 * Q], b[2 * Q];
    for (int k = 0; k < 2 * Q; ++k) a[k] = b[k] = _mm_setzero_pd();
    for (int c = 0; c < nc; ++c) {
        const __m128d u = _mm_set1_pd(x0[c]), w = _mm_set1_pd(x1[c]);
        for (int p = 0; p < Q; ++p) {
            const double* q = panel + static_cast<std::size_t>(p) * 4 * nc + 4 * c;
            const __m128d lo = _mm_loadu_pd(q), hi = _mm_loadu_pd(q + 2);
            a[2 * p] = _mm_add_pd(a[2 * p], _mm_mul_pd(lo, u));
            a[2 * p + 1] = _mm_add_pd(a[2 * p + 1], _mm_mul_pd(hi, u));
            b[2 * p] = _mm_add_pd(b[2 * p], _mm_mul_pd(lo, w));
            b[2 * p + 1] = _mm_add_pd(b[2 * p + 1], _mm_mul_pd(hi, w));
        }
    }
    for (int k = 0; k < 2 * Q; ++k) {
        _mm_storeu_pd(y0 + 2 * k, a[k]);
        _mm_storeu_pd(y1 + 2 * k, b[k]);
    }
}

#if defined(DK_PAIR_AVX)
// The same with four lanes (apply's AVX path without FMA).
template <int Q>
[[gnu::target("avx")]] void wide2(const double* panel, int nc, const double* x0, const double* x1, double* y0,
                                  double* y1) {
    __m256d a[Q], b[Q];
    for (int k = 0; k < Q; ++k) a[k] = b[k] = _mm256_setzero_pd();
    for (int c = 0; c < nc; ++c) {
        const __m256d u = _mm256_set1_pd(x0[c]), w = _mm256_set1_pd(x1[c]);
        for (int p = 0; p < Q; ++p) {
            const __m256d m = _mm256_loadu_pd(panel + static_cast<std::size_t>(p) * 4 * nc + 4 * c);
            a[p] = _mm256_add_pd(a[p], _mm256_mul_pd(m, u));
            b[p] = _mm256_add_pd(b[p], _mm256_mul_pd(m, w));
        }
    }
    for (int k = 0; k < Q; ++k) {
        _mm256_storeu_pd(y0 + 4 * k, a[k]);
        _mm256_storeu_pd(y1 + 4 * k, b[k]);
    }
}

// Fused multiply-add: apply splits each panel's sum over U chains, column c
// + u on chain u, the columns past the last whole round on chain 0, and adds
// the chains in a fixed tree; U depends on how many panels apply takes in one
// pass (8 / P, at least two). Q panels here, R right-hand sides (1 or 2), the
// same chains and tree per panel.
template <int Q, int U, int R>
[[gnu::target("avx2,fma")]] void fused2(const double* panel, int nc, const double* const* x, double* const* y) {
    __m256d a[R][Q * U];
#pragma GCC unroll 16
    for (int k = 0; k < Q * U; ++k)
#pragma GCC unroll 2
        for (int s = 0; s < R; ++s) a[s][k] = _mm256_setzero_pd();
    int c = 0;
    for (; c + U <= nc; c += U) {
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) {
            __m256d xc[R];
#pragma GCC unroll 2
            for (int s = 0; s < R; ++s) xc[s] = _mm256_broadcast_sd(x[s] + c + u);
#pragma GCC unroll 4
            for (int p = 0; p < Q; ++p) {
                const __m256d m = _mm256_loadu_pd(panel + static_cast<std::size_t>(p) * 4 * nc + 4 * (c + u));
#pragma GCC unroll 2
                for (int s = 0; s < R; ++s) a[s][p * U + u] = _mm256_fmadd_pd(m, xc[s], a[s][p * U + u]);
            }
        }
    }
    for (; c < nc; ++c) {
        __m256d xc[R];
#pragma GCC unroll 2
        for (int s = 0; s < R; ++s) xc[s] = _mm256_broadcast_sd(x[s] + c);
#pragma GCC unroll 4
        for (int p = 0; p < Q; ++p) {
            const __m256d m = _mm256_loadu_pd(panel + static_cast<std::size_t>(p) * 4 * nc + 4 * c);
#pragma GCC unroll 2
            for (int s = 0; s < R; ++s) a[s][p * U] = _mm256_fmadd_pd(m, xc[s], a[s][p * U]);
        }
    }
#pragma GCC unroll 2
    for (int s0 = 0; s0 < R; ++s0) {
#pragma GCC unroll 4
        for (int p = 0; p < Q; ++p) {
            __m256d* t = a[s0] + p * U;
            if constexpr (U >= 8) {
                t[0] = _mm256_add_pd(t[0], t[4]);
                t[1] = _mm256_add_pd(t[1], t[5]);
                t[2] = _mm256_add_pd(t[2], t[6]);
                t[3] = _mm256_add_pd(t[3], t[7]);
            }
            if constexpr (U >= 4) {
                t[0] = _mm256_add_pd(t[0], t[2]);
                t[1] = _mm256_add_pd(t[1], t[3]);
            }
            _mm256_storeu_pd(y[s0] + 4 * p, _mm256_add_pd(t[0], t[1]));
        }
    }
}
#else
template <int Q>
void wide2(const double* panel, int nc, const double* x0, const double* x1, double* y0, double* y1) {
    narrow2<Q>(panel, nc, x0, x1, y0, y1);
}
#endif

}  // namespace
#endif

void Sys::Csr::apply2(const double* x0, const double* x1, double* y0, double* y1) const {
    const int n = rows();
    if (!dense) {
        const int* cp = col.data();
        const double* vp = val.data();
        for (int r = 0; r < n; ++r) {
            double s = 0.0, t = 0.0;
            for (int e = rowPtr[r]; e < rowPtr[r + 1]; ++e) {
                s += vp[e] * x0[cp[e]];
                t += vp[e] * x1[cp[e]];
            }
            y0[r] = s;
            y1[r] = t;
        }
        return;
    }
#if defined(__SSE2__)
    const int nc = ncols;
    const int np = (n + 3) / 4;
    double acc0[16], acc1[16];
    // Q panels from panel p: in place where they lie wholly inside y, the
    // last, padded one through acc.
    auto run = [&](int p, int Q, auto kernel) {
        const double* panel = dd.data() + static_cast<std::size_t>(p) * 4 * nc;
        const bool inside = 4 * (p + Q) <= n;
        double* d0 = inside ? y0 + 4 * p : acc0;
        double* d1 = inside ? y1 + 4 * p : acc1;
        kernel(panel, nc, d0, d1);
        if (inside) return;
        for (int k = 0; k < 4 * Q && 4 * p + k < n; ++k) {
            y0[4 * p + k] = acc0[k];
            y1[4 * p + k] = acc1[k];
        }
    };
    if (lanes::fused()) {
        // apply's passes: four panels (two chains each) while they last, then
        // three (two chains), two (four) or one (eight).
        const double* xs[2] = {x0, x1};
        auto two = [&](int Q, int U) {
            return [&xs, Q, U](const double* panel, int c, double* d0, double* d1) {
                double* ys[2] = {d0, d1};
                if (U == 2 && Q == 2) fused2<2, 2, 2>(panel, c, xs, ys);
                if (U == 2 && Q == 1) fused2<1, 2, 2>(panel, c, xs, ys);
                if (U == 4) fused2<1, 4, 2>(panel, c, xs, ys);
                if (U == 8) {
                    fused2<1, 8, 1>(panel, c, xs, ys);
                    fused2<1, 8, 1>(panel, c, xs + 1, ys + 1);
                }
            };
        };
        int p = 0;
        for (; p + 4 <= np; p += 4) {
            run(p, 2, two(2, 2));
            run(p + 2, 2, two(2, 2));
        }
        switch (np - p) {
            case 3:
                run(p, 2, two(2, 2));
                run(p + 2, 1, two(1, 2));
                break;
            case 2:
                run(p, 1, two(1, 4));
                run(p + 1, 1, two(1, 4));
                break;
            case 1: run(p, 1, two(1, 8)); break;
            default: break;
        }
        return;
    }
    const bool wide = lanes::wide();
    auto plain = [&](const double* panel, int c, double* d0, double* d1) {
        if (wide)
            wide2<1>(panel, c, x0, x1, d0, d1);
        else
            narrow2<1>(panel, c, x0, x1, d0, d1);
    };
    auto plain4 = [&](const double* panel, int c, double* d0, double* d1) {
        if (wide)
            wide2<4>(panel, c, x0, x1, d0, d1);
        else
            narrow2<2>(panel, c, x0, x1, d0, d1), narrow2<2>(panel + 8 * c, c, x0, x1, d0 + 8, d1 + 8);
    };
    int p = 0;
    for (; p + 4 <= np; p += 4) run(p, 4, plain4);
    for (; p < np; ++p) run(p, 1, plain);
#else
    apply(x0, y0);
    apply(x1, y1);
#endif
}

}  // namespace dk
