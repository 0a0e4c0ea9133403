#include "dk/kernels/fused.hpp"

#include <utility>

#include "dk/kernels/linalg.hpp"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DK_FUSED 1
#endif

namespace dk::fused {

#if defined(DK_FUSED)
namespace {

[[gnu::target("avx2,fma")]] inline double fnma(double a, double b, double c) {
    return _mm_cvtsd_f64(_mm_fnmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
}

// sum of a[c] x[c] for c in [0, len), four lanes and one rounding per term.
[[gnu::target("avx2,fma")]] inline double dot(const double* a, const double* x, int len) {
    __m256d s = _mm256_setzero_pd();
    int c = 0;
    for (; c + 4 <= len; c += 4) s = _mm256_fmadd_pd(_mm256_loadu_pd(a + c), _mm256_loadu_pd(x + c), s);
    __m128d h = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
    if (c + 2 <= len) {
        h = _mm_fmadd_pd(_mm_loadu_pd(a + c), _mm_loadu_pd(x + c), h);
        c += 2;
    }
    double t = _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
    if (c < len) t = _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a[c]), _mm_set_sd(x[c]), _mm_set_sd(t)));
    return t;
}

}  // namespace

[[gnu::target("avx2,fma")]] void lus(int n, const double* A, const int* piv, double* b) {
    // The diagonal's reciprocals, four divisions at a time and off the
    // substitutions' path: a division per row there would add its whole
    // latency to every row.
    alignas(32) double inv[kMaxSize];
    for (int i = 0; i < n; ++i) inv[i] = A[i * n + i];
    for (int i = n; i % 4 != 0; ++i) inv[i] = 1.0;
    for (int i = 0; i < n; i += 4)
        _mm256_store_pd(inv + i, _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_load_pd(inv + i)));
    for (int k = 0; k < n; ++k)
        if (piv[k] != k) std::swap(b[k], b[piv[k]]);
    // Blocks of four rows: first each row's dot product over the unknowns of
    // the blocks already solved (four independent sums), then the block's
    // own triangle, whose chain is at most three terms long. A full block's
    // unknowns are written with one vector store where later dot products
    // load them as vectors: four scalar stores there would make each such
    // load wait for them to drain.
    for (int i0 = 0; i0 < n; i0 += 4) {
        const double* r0 = A + i0 * n;
        if (n - i0 >= 4) {
            const double* r1 = r0 + n;
            const double* r2 = r1 + n;
            const double* r3 = r2 + n;
            const double y0 = b[i0] - dot(r0, b, i0), y1 = b[i0 + 1] - dot(r1, b, i0);
            const double y2 = b[i0 + 2] - dot(r2, b, i0), y3 = b[i0 + 3] - dot(r3, b, i0);
            const double x0 = y0;
            const double x1 = fnma(r1[i0], x0, y1);
            const double x2 = fnma(r2[i0 + 1], x1, fnma(r2[i0], x0, y2));
            const double x3 = fnma(r3[i0 + 2], x2, fnma(r3[i0 + 1], x1, fnma(r3[i0], x0, y3)));
            _mm256_storeu_pd(b + i0, _mm256_setr_pd(x0, x1, x2, x3));
        } else {
            for (int i = i0; i < n; ++i) {
                const double* row = A + i * n;
                double t = b[i] - dot(row, b, i0);
                for (int c = i0; c < i; ++c) t = fnma(row[c], b[c], t);
                b[i] = t;
            }
        }
    }
    // Back substitution in blocks from the last row up, the same way.
    int i1 = n;
    for (; i1 >= 4; i1 -= 4) {
        const int i0 = i1 - 4, m = n - i1;
        const double* r0 = A + i0 * n;
        const double* r1 = r0 + n;
        const double* r2 = r1 + n;
        const double* r3 = r2 + n;
        const double y0 = b[i0] - dot(r0 + i1, b + i1, m), y1 = b[i0 + 1] - dot(r1 + i1, b + i1, m);
        const double y2 = b[i0 + 2] - dot(r2 + i1, b + i1, m), y3 = b[i0 + 3] - dot(r3 + i1, b + i1, m);
        const double x3 = y3 * inv[i0 + 3];
        const double x2 = fnma(r2[i0 + 3], x3, y2) * inv[i0 + 2];
        const double x1 = fnma(r1[i0 + 2], x2, fnma(r1[i0 + 3], x3, y1)) * inv[i0 + 1];
        const double x0 = fnma(r0[i0 + 1], x1, fnma(r0[i0 + 2], x2, fnma(r0[i0 + 3], x3, y0))) * inv[i0];
        _mm256_storeu_pd(b + i0, _mm256_setr_pd(x0, x1, x2, x3));
    }
    for (int i = i1 - 1; i >= 0; --i) {
        const double* row = A + i * n;
        double t = b[i] - dot(row + i1, b + i1, n - i1);
        for (int c = i1 - 1; c > i; --c) t = fnma(row[c], b[c], t);
        b[i] = t * inv[i];
    }
}

#else

void lus(int n, const double* A, const int* piv, double* b) { lusLoop(n, A, piv, b); }

#endif

}  // namespace dk::fused
