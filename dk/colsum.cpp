/*
 * Adds to r a weighted sum of chosen columns: each r[k] gains scale[j] times element k of column
 * which[j], for j from 0 to count - 1. The columns lie stride apart in cols. The entry point, add,
 * picks one of three kernels by the processor path that lanes::path() reports. The kernels differ
 * in how many elements they take per step and in rounding, but each adds the columns to an element
 * in j order, starting from the value already in r.
 */
#include "dk/colsum.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <cstddef>

#include "dk/lanes.hpp"

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DK_COLSUM_AVX 1
#endif

namespace dk::colsum {

namespace {

double one(double s, int k, const double* cols, int stride, const int* which, const double* scale, int count) {
    // The index is widened before the multiplication, so a large column offset does not overflow
    // int. With which[j] = 3, stride = 8 and k = 2 it reads cols[26].
    for (int j = 0; j < count; ++j) s += scale[j] * cols[static_cast<std::size_t>(which[j]) * stride + k];
    return s;
}

#if defined(__SSE2__)
void addNarrow(int len, double* r, const double* cols, int stride, const int* which, const double* scale,
               int count) {
    int k = 0;
    // The columns are the inner loop, so a block of r is loaded and stored once however many
    // columns there are. Unaligned loads let r and cols start anywhere.
    for (; k + 2 <= len; k += 2) {
        __m128d s = _mm_loadu_pd(r + k);
        for (int j = 0; j < count; ++j) {
            const double* c = cols + static_cast<std::size_t>(which[j]) * stride + k;
            s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(scale[j]), _mm_loadu_pd(c)));
        }
        _mm_storeu_pd(r + k, s);
    }
    // An odd len leaves exactly one element, which a two-wide load would overrun.
    if (k < len) r[k] = one(r[k], k, cols, stride, which, scale, count);
}
#else
void addNarrow(int len, double* r, const double* cols, int stride, const int* which, const double* scale,
               int count) {
    for (int k = 0; k < len; ++k) r[k] = one(r[k], k, cols, stride, which, scale, count);
}
#endif

#if defined(DK_COLSUM_AVX)
// The attribute enables AVX for this function alone, whatever the rest of the file is built for,
// so it may run only on a processor that has it.
[[gnu::target("avx")]] void addWide(int len, double* r, const double* cols, int stride, const int* which,
                                    const double* scale, int count) {
    int k = 0;
    for (; k + 8 <= len; k += 8) {
        __m256d s0 = _mm256_loadu_pd(r + k), s1 = _mm256_loadu_pd(r + k + 4);
        for (int j = 0; j < count; ++j) {
            const double* c = cols + static_cast<std::size_t>(which[j]) * stride + k;
            const __m256d f = _mm256_set1_pd(scale[j]);
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(f, _mm256_loadu_pd(c)));
            s1 = _mm256_add_pd(s1, _mm256_mul_pd(f, _mm256_loadu_pd(c + 4)));
        }
        _mm256_storeu_pd(r + k, s0);
        _mm256_storeu_pd(r + k + 4, s1);
    }
    // Fewer than eight elements remain, so this runs at most once: len = 15 goes as 8, then 4,
    // then 3 single elements.
    for (; k + 4 <= len; k += 4) {
        __m256d s = _mm256_loadu_pd(r + k);
        for (int j = 0; j < count; ++j) {
            const double* c = cols + static_cast<std::size_t>(which[j]) * stride + k;
            s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_set1_pd(scale[j]), _mm256_loadu_pd(c)));
        }
        _mm256_storeu_pd(r + k, s);
    }
    for (; k < len; ++k) r[k] = one(r[k], k, cols, stride, which, scale, count);
}

// Fused multiply-add: one rounding per column.
[[gnu::target("avx2,fma")]] void addFused(int len, double* r, const double* cols, int stride, const int* which,
                                          const double* scale, int count) {
    int k = 0;
    for (; k + 8 <= len; k += 8) {
        __m256d s0 = _mm256_loadu_pd(r + k), s1 = _mm256_loadu_pd(r + k + 4);
        for (int j = 0; j < count; ++j) {
            const double* c = cols + static_cast<std::size_t>(which[j]) * stride + k;
            const __m256d f = _mm256_set1_pd(scale[j]);
            s0 = _mm256_fmadd_pd(f, _mm256_loadu_pd(c), s0);
            s1 = _mm256_fmadd_pd(f, _mm256_loadu_pd(c + 4), s1);
        }
        _mm256_storeu_pd(r + k, s0);
        _mm256_storeu_pd(r + k + 4, s1);
    }
    for (; k + 4 <= len; k += 4) {
        __m256d s = _mm256_loadu_pd(r + k);
        for (int j = 0; j < count; ++j) {
            const double* c = cols + static_cast<std::size_t>(which[j]) * stride + k;
            s = _mm256_fmadd_pd(_mm256_set1_pd(scale[j]), _mm256_loadu_pd(c), s);
        }
        _mm256_storeu_pd(r + k, s);
    }
    // The leftovers are fused too instead of going through one(), so an element is rounded the
    // same way whether it falls in a block or in the tail.
    for (; k < len; ++k) {
        __m128d s = _mm_set_sd(r[k]);
        for (int j = 0; j < count; ++j)
            s = _mm_fmadd_sd(_mm_set_sd(scale[j]),
                             _mm_set_sd(cols[static_cast<std::size_t>(which[j]) * stride + k]), s);
        r[k] = _mm_cvtsd_f64(s);
    }
}
#else
// Without the AVX build both wider names forward to addNarrow, which keeps all three table entries
// in add callable.
void addWide(int len, double* r, const double* cols, int stride, const int* which, const double* scale,
             int count) {
    addNarrow(len, r, cols, stride, which, scale, count);
}
void addFused(int len, double* r, const double* cols, int stride, const int* which, const double* scale,
              int count) {
    addNarrow(len, r, cols, stride, which, scale, count);
}
#endif

}  // namespace

void add(int len, double* r, const double* cols, int stride, const int* which, const double* scale, int count) {
    if (count <= 0) return;
    using Fn = void (*)(int, double*, const double*, int, const int*, const double*, int);
    static constexpr Fn kAdd[] = {&addNarrow, &addWide, &addFused};
    // The path's numeric value is the table index, so the order of kAdd must follow that of the
    // path values: 0 narrow, 1 wide, 2 fused.
    kAdd[static_cast<int>(lanes::path())](len, r, cols, stride, which, scale, count);
}

}  // namespace dk::colsum
