// The baseline dense map product.
#include "bench/dk/base/kernels.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <cstddef>
#include <initializer_list>

#include "dk/lanes.hpp"

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define BASE_SYS_AVX 1
#endif
namespace base {
#if defined(__SSE2__)
namespace {

// P panels of four rows at once: 2P independent accumulators keep the adder
// busy instead of waiting on one chain. Multiply then add, two lanes per
// register: exactly the scalar arithmetic of each row, summed in column order.
template <int P>
inline void panels(const double* panel, int nc, const double* x, double* acc) {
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

#if defined(BASE_SYS_AVX)
// The same with one four-lane register per panel (AVX without FMA): each
// lane still multiplies, then adds, in column order.
template <int P>
[[gnu::target("avx")]] void panelsWide(const double* panel, int nc, const double* x, double* acc) {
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
#else
template <int P>
void panelsWide(const double* panel, int nc, const double* x, double* acc) {
    panels<P>(panel, nc, x, acc);
}
#endif

}  // namespace
#endif

void apply(const dk::Sys::Csr& m, const std::vector<double>& dd, const double* x, double* y) {
    const auto& rowPtr = m.rowPtr;
    const auto& col = m.col;
    const auto& val = m.val;
    const int ncols = m.ncols;
    const bool dense = m.dense;
    const int n = m.rows();
    if (dense) {
        const int nc = ncols;
        const int np = (n + 3) / 4;
        int p = 0;
        double acc[16];
        auto store = [&](int first, int count) {
            for (int i = 0; i < count && first + i < n; ++i) y[first + i] = acc[i];
        };
#if defined(__SSE2__)
        // Blocks wholly inside y are written in place; the last, padded one
        // goes through acc.
        const bool wide = dk::lanes::wide();
        for (; p + 4 <= np; p += 4) {
            const double* panel = dd.data() + static_cast<std::size_t>(p) * 4 * nc;
            double* dst = 4 * p + 16 <= n ? y + 4 * p : acc;
            wide ? panelsWide<4>(panel, nc, x, dst) : panels<4>(panel, nc, x, dst);
            if (dst == acc) store(4 * p, 16);
        }
        for (; p < np; ++p) {
            const double* panel = dd.data() + static_cast<std::size_t>(p) * 4 * nc;
            double* dst = 4 * p + 4 <= n ? y + 4 * p : acc;
            wide ? panelsWide<1>(panel, nc, x, dst) : panels<1>(panel, nc, x, dst);
            if (dst == acc) store(4 * p, 4);
        }
#else
        for (; p < np; ++p) {
            const double* panel = dd.data() + static_cast<std::size_t>(p) * 4 * nc;
            acc[0] = acc[1] = acc[2] = acc[3] = 0.0;
            for (int c = 0; c < nc; ++c)
                for (int i = 0; i < 4; ++i) acc[i] += panel[4 * c + i] * x[c];
            store(4 * p, 4);
        }
#endif
        return;
    }
    const int* cp = col.data();
    const double* vp = val.data();
    for (int r = 0; r < n; ++r) {
        double s = 0.0;
        for (int e = rowPtr[r]; e < rowPtr[r + 1]; ++e) s += vp[e] * x[cp[e]];
        y[r] = s;
    }
}

}  // namespace base
