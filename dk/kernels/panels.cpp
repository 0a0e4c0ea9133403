#include "dk/kernels/panels.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <cstddef>

#include "dk/kernels/lanes.hpp"

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DK_PANELS_AVX 1
#endif

namespace dk::panels {

#if defined(__SSE2__)
namespace {

// P panels of four rows at once: 2P independent accumulators keep the adder
// busy instead of waiting on one chain. Multiply then add, two lanes per
// register: exactly the scalar arithmetic of each row, summed in column order.
template <int P>
inline void narrowPass(const double* panel, int nc, const double* x, double* acc) {
    __m128d a[2 * P];
    for (int k = 0; k < 2 * P; ++k) a[k] = _mm_setzero_pd();
    for (int c = 0; c < nc; ++c) {
        const __m128d xc = _mm_set1_pd(x[c]);
        for (int p = 0; p < P; ++p) {
            const double* q = panel + static_cast<std::size_t>(p) * 4 * nc + 4 * c;
            a[2 * p] = _mm_add_pd(a[2 * p], _mm_mul_pd(_mm_loadu_pd(q), xc));
            a[2 * p + 1] = _mm_add_pd(a[2 * p + 1], _mm_mul_pd(_mm_loadu_pd(q + 2), xc));
        }
    }
    for (int k = 0; k < 2 * P; ++k) _mm_storeu_pd(acc + 2 * k, a[k]);
}

#if defined(DK_PANELS_AVX)
// The same with one four-lane register per panel (AVX without FMA): each
// lane still multiplies, then adds, in column order.
template <int P>
[[gnu::target("avx")]] void widePass(const double* panel, int nc, const double* x, double* acc) {
    __m256d a[P];
    for (int k = 0; k < P; ++k) a[k] = _mm256_setzero_pd();
    int c = 0;
    // Two columns per pass halve the loop overhead; each lane still adds
    // column c before column c + 1.
    for (; c + 2 <= nc; c += 2) {
        const __m256d x0 = _mm256_set1_pd(x[c]), x1 = _mm256_set1_pd(x[c + 1]);
        for (int p = 0; p < P; ++p) {
            const double* q = panel + static_cast<std::size_t>(p) * 4 * nc + 4 * c;
            a[p] = _mm256_add_pd(a[p], _mm256_mul_pd(_mm256_loadu_pd(q), x0));
            a[p] = _mm256_add_pd(a[p], _mm256_mul_pd(_mm256_loadu_pd(q + 4), x1));
        }
    }
    for (; c < nc; ++c) {
        const __m256d xc = _mm256_set1_pd(x[c]);
        for (int p = 0; p < P; ++p) {
            const double* q = panel + static_cast<std::size_t>(p) * 4 * nc + 4 * c;
            a[p] = _mm256_add_pd(a[p], _mm256_mul_pd(_mm256_loadu_pd(q), xc));
        }
    }
    for (int k = 0; k < P; ++k) _mm256_storeu_pd(acc + 4 * k, a[k]);
}

// Fused multiply-add (AVX2 and FMA): a multiply-add waits four cycles for its
// accumulator and two can start per cycle, so each panel's sum is split over
// U chains taking every U-th column (8 / P of them, at least two), added
// together at the end. That order differs from the plain loop's by rounding.
template <int P>
[[gnu::target("avx2,fma")]] void fusedPass(const double* panel, int nc, const double* x, double* acc) {
    constexpr int U = P >= 4 ? 2 : 8 / P;
    __m256d a[P * U];
#pragma GCC unroll 16
    for (int k = 0; k < P * U; ++k) a[k] = _mm256_setzero_pd();
    int c = 0;
    for (; c + U <= nc; c += U) {
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) {
            const __m256d xc = _mm256_broadcast_sd(x + c + u);
#pragma GCC unroll 4
            for (int p = 0; p < P; ++p) {
                const double* q = panel + static_cast<std::size_t>(p) * 4 * nc + 4 * (c + u);
                a[p * U + u] = _mm256_fmadd_pd(_mm256_loadu_pd(q), xc, a[p * U + u]);
            }
        }
    }
    for (; c < nc; ++c) {
        const __m256d xc = _mm256_broadcast_sd(x + c);
#pragma GCC unroll 4
        for (int p = 0; p < P; ++p) {
            const double* q = panel + static_cast<std::size_t>(p) * 4 * nc + 4 * c;
            a[p * U] = _mm256_fmadd_pd(_mm256_loadu_pd(q), xc, a[p * U]);
        }
    }
#pragma GCC unroll 4
    for (int p = 0; p < P; ++p) {
        __m256d* s = a + p * U;
        if constexpr (U >= 8) {
            s[0] = _mm256_add_pd(s[0], s[4]);
            s[1] = _mm256_add_pd(s[1], s[5]);
            s[2] = _mm256_add_pd(s[2], s[6]);
            s[3] = _mm256_add_pd(s[3], s[7]);
        }
        if constexpr (U >= 4) {
            s[0] = _mm256_add_pd(s[0], s[2]);
            s[1] = _mm256_add_pd(s[1], s[3]);
        }
        _mm256_storeu_pd(acc + 4 * p, _mm256_add_pd(s[0], s[1]));
    }
}

// fusedPass for two right-hand sides in eight lanes: lanes 0-3 carry x0's
// sums, lanes 4-7 x1's, over the same U chains and the same tree, so each
// half holds what fusedPass<P> gives its x. The U chains per panel at most
// make eight accumulators, which the 32 registers hold with room to spare.
template <int P>
[[gnu::target("avx512f,avx2,fma")]] void pairPass(const double* panel, int nc, const double* x0, const double* x1,
                                                  double* acc0, double* acc1) {
    constexpr int U = P >= 4 ? 2 : 8 / P;
    __m512d a[P * U];
#pragma GCC unroll 16
    for (int k = 0; k < P * U; ++k) a[k] = _mm512_setzero_pd();
    // Column c's multipliers: x0[c] in the low four lanes, x1[c] in the high.
    // The panel's four rows go to both halves through the zero-masking
    // broadcast: GCC 12 calls the plain one's undefined operand a use before
    // set.
    int c = 0;
    for (; c + U <= nc; c += U) {
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) {
            const __m512d xc =
                _mm512_mask_broadcastsd_pd(_mm512_set1_pd(x0[c + u]), 0xF0, _mm_load_sd(x1 + c + u));
#pragma GCC unroll 4
            for (int p = 0; p < P; ++p) {
                const double* q = panel + static_cast<std::size_t>(p) * 4 * nc + 4 * (c + u);
                a[p * U + u] =
                    _mm512_fmadd_pd(_mm512_maskz_broadcast_f64x4(0xFF, _mm256_loadu_pd(q)), xc, a[p * U + u]);
            }
        }
    }
    for (; c < nc; ++c) {
        const __m512d xc = _mm512_mask_broadcastsd_pd(_mm512_set1_pd(x0[c]), 0xF0, _mm_load_sd(x1 + c));
#pragma GCC unroll 4
        for (int p = 0; p < P; ++p) {
            const double* q = panel + static_cast<std::size_t>(p) * 4 * nc + 4 * c;
            a[p * U] = _mm512_fmadd_pd(_mm512_maskz_broadcast_f64x4(0xFF, _mm256_loadu_pd(q)), xc, a[p * U]);
        }
    }
#pragma GCC unroll 4
    for (int p = 0; p < P; ++p) {
        __m512d* s = a + p * U;
        if constexpr (U >= 8) {
            s[0] = _mm512_add_pd(s[0], s[4]);
            s[1] = _mm512_add_pd(s[1], s[5]);
            s[2] = _mm512_add_pd(s[2], s[6]);
            s[3] = _mm512_add_pd(s[3], s[7]);
        }
        if constexpr (U >= 4) {
            s[0] = _mm512_add_pd(s[0], s[2]);
            s[1] = _mm512_add_pd(s[1], s[3]);
        }
        // Through memory: GCC 12's half extractions warn of their own
        // undefined operand.
        double t[8];
        _mm512_storeu_pd(t, _mm512_add_pd(s[0], s[1]));
        for (int i = 0; i < 4; ++i) {
            acc0[4 * p + i] = t[i];
            acc1[4 * p + i] = t[4 + i];
        }
    }
}

#else
template <int P>
void widePass(const double* panel, int nc, const double* x, double* acc) {
    narrowPass<P>(panel, nc, x, acc);
}
template <int P>
void fusedPass(const double* panel, int nc, const double* x, double* acc) {
    narrowPass<P>(panel, nc, x, acc);
}
template <int P>
void pairPass(const double*, int, const double*, const double*, double*, double*) {}
#endif

}  // namespace
#endif

void product(const double* dd, int n, int nc, const double* x, double* y) {
    const int np = (n + 3) / 4;
    int p = 0;
    double acc[16];
    auto store = [&](int first, int count) {
        for (int i = 0; i < count && first + i < n; ++i) y[first + i] = acc[i];
    };
#if defined(__SSE2__)
    // Blocks wholly inside y are written in place; the last, padded one
    // goes through acc.
    auto block = [&](int P, auto kernel) {
        const double* panel = dd + static_cast<std::size_t>(p) * 4 * nc;
        double* dst = 4 * (p + P) <= n ? y + 4 * p : acc;
        kernel(panel, nc, x, dst);
        if (dst == acc) store(4 * p, 4 * P);
        p += P;
    };
    if (lanes::fused()) {
        // Four panels per pass while they last, then the rest in one pass
        // so that no panel runs alone on a single chain.
        while (p + 4 <= np) block(4, fusedPass<4>);
        switch (np - p) {
            case 3: block(3, fusedPass<3>); break;
            case 2: block(2, fusedPass<2>); break;
            case 1: block(1, fusedPass<1>); break;
            default: break;
        }
        return;
    }
    const bool wide = lanes::wide();
    while (p + 4 <= np) block(4, wide ? widePass<4> : narrowPass<4>);
    while (p < np) block(1, wide ? widePass<1> : narrowPass<1>);
#else
    for (; p < np; ++p) {
        const double* panel = dd + static_cast<std::size_t>(p) * 4 * nc;
        acc[0] = acc[1] = acc[2] = acc[3] = 0.0;
        for (int c = 0; c < nc; ++c)
            for (int i = 0; i < 4; ++i) acc[i] += panel[4 * c + i] * x[c];
        store(4 * p, 4);
    }
#endif
}

void product2(const double* dd, int n, int nc, const double* x0, const double* x1, double* y0, double* y1) {
#if defined(__SSE2__)
    if (lanes::fused() && lanes::eight()) {
        // product's passes, in its order: four panels while they last, then
        // the rest in one.
        const int np = (n + 3) / 4;
        double acc0[16], acc1[16];
        int p = 0;
        auto block = [&](int P, auto kernel) {
            const double* panel = dd + static_cast<std::size_t>(p) * 4 * nc;
            const bool inside = 4 * (p + P) <= n;
            kernel(panel, nc, x0, x1, inside ? y0 + 4 * p : acc0, inside ? y1 + 4 * p : acc1);
            for (int i = 0; !inside && i < 4 * P && 4 * p + i < n; ++i) {
                y0[4 * p + i] = acc0[i];
                y1[4 * p + i] = acc1[i];
            }
            p += P;
        };
        while (p + 4 <= np) block(4, pairPass<4>);
        switch (np - p) {
            case 3: block(3, pairPass<3>); break;
            case 2: block(2, pairPass<2>); break;
            case 1: block(1, pairPass<1>); break;
            default: break;
        }
        return;
    }
#endif
    product(dd, n, nc, x0, y0);
    product(dd, n, nc, x1, y1);
}

}  // namespace dk::panels
