#include "dk/fused.hpp"

#include <utility>

#include "dk/linalg.hpp"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DK_FUSED 1
#endif

namespace dk::fused {

#if defined(DK_FUSED)
#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace {

inline double fnma(double a, double b, double c) {
    return _mm_cvtsd_f64(_mm_fnmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
}

// sum of a[c] x[c] for c in [0, len), four lanes and one rounding per term.
inline double dot(const double* a, const double* x, int len) {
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

void lus(int n, const double* A, const int* piv, double* b) {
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
    for (int i = 1; i < n; ++i) {
        const double* row = A + i * n;
        b[i] = fnma(row[i - 1], b[i - 1], b[i] - dot(row, b, i - 1));
    }
    for (int i = n - 1; i >= 0; --i) {
        const double* row = A + i * n;
        double s = b[i];
        if (i + 1 < n) s = fnma(row[i + 1], b[i + 1], s - dot(row + i + 2, b + i + 2, n - i - 2));
        b[i] = s * inv[i];
    }
}

#pragma GCC pop_options
#else

void lus(int n, const double* A, const int* piv, double* b) { lusLoop(n, A, piv, b); }

#endif

}  // namespace dk::fused
