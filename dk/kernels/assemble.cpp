/*
 * Builds the Newton matrix row by row with a routine picked by instruction path and block width,
 * and forms single reduced rows with a separate kernel. build looks the width up in a table, so
 * each builder knows K at compile time. The vector builders fill a whole row starting from zero
 * and then compute the diagonal element again starting from one. The path is read on each call, so
 * a change of path takes effect at the next one.
 */
#include "dk/kernels/assemble.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "dk/kernels/lanes.hpp"

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DK_ASSEMBLE_AVX 1
#endif

namespace dk::assemble {

namespace {

using Fn = void (*)(int, const double*, const double*, double*);

// One element: s -= z[k] * m[k] for k in order, from s.
template <int K>
inline double element(double s, const double* z, const double* m, int n) {
    for (int k = 0; k < K; ++k) s -= z[static_cast<std::size_t>(k) * n] * m[static_cast<std::size_t>(k) * n];
    return s;
}

#if defined(DK_ASSEMBLE_AVX)
// Scalar counterpart of the fused lanes: fnmadd forms s - z m with one rounding, so a diagonal
// element or leftover column gets the same arithmetic as a column in a vector.
template <int K>
[[gnu::target("avx2,fma")]] inline double fusedElement(double s, const double* z, const double* m, int n) {
    for (int k = 0; k < K; ++k)
        s = _mm_cvtsd_f64(_mm_fnmadd_sd(_mm_set_sd(z[static_cast<std::size_t>(k) * n]),
                                        _mm_set_sd(m[static_cast<std::size_t>(k) * n]), _mm_set_sd(s)));
    return s;
}
#endif

#if defined(__SSE2__)
template <int K>
void buildNarrow(int n, const double* z, const double* m, double* dst) {
    // z moves on by K rows of n for each matrix row, while m is shared by all rows, so dst must
    // not overlap either input.
    for (int r = 0; r < n; ++r, z += static_cast<std::size_t>(K) * n, dst += n) {
        int c = 0;
        for (; c + 2 <= n; c += 2) {
            __m128d s = _mm_setzero_pd();
            for (int k = 0; k < K; ++k) {
                const std::size_t at = static_cast<std::size_t>(k) * n + c;
                s = _mm_sub_pd(s, _mm_mul_pd(_mm_loadu_pd(z + at), _mm_loadu_pd(m + at)));
            }
            _mm_storeu_pd(dst + c, s);
        }
        if (c < n) dst[c] = element<K>(0.0, z + c, m + c, n);
        // Recomputed from 1 instead of adding 1 to the stored value, because 1 - t0 - t1 can round
        // differently from (0 - t0 - t1) + 1 and the element has to match the plain loop.
        dst[r] = element<K>(1.0, z + r, m + r, n);
    }
}
#else
template <int K>
void buildNarrow(int n, const double* z, const double* m, double* dst) {
    for (int r = 0; r < n; ++r, z += static_cast<std::size_t>(K) * n, dst += n)
        for (int c = 0; c < n; ++c) dst[c] = element<K>(r == c ? 1.0 : 0.0, z + c, m + c, n);
}
#endif

#if defined(DK_ASSEMBLE_AVX)
template <int K>
[[gnu::target("avx")]] void buildWide(int n, const double* z, const double* m, double* dst) {
    for (int r = 0; r < n; ++r, z += static_cast<std::size_t>(K) * n, dst += n) {
        int c = 0;
        for (; c + 4 <= n; c += 4) {
            __m256d s = _mm256_setzero_pd();
            for (int k = 0; k < K; ++k) {
                const std::size_t at = static_cast<std::size_t>(k) * n + c;
                s = _mm256_sub_pd(s, _mm256_mul_pd(_mm256_loadu_pd(z + at), _mm256_loadu_pd(m + at)));
            }
            _mm256_storeu_pd(dst + c, s);
        }
        if (c + 2 <= n) {
            __m128d s = _mm_setzero_pd();
            for (int k = 0; k < K; ++k) {
                const std::size_t at = static_cast<std::size_t>(k) * n + c;
                s = _mm_sub_pd(s, _mm_mul_pd(_mm_loadu_pd(z + at), _mm_loadu_pd(m + at)));
            }
            _mm_storeu_pd(dst + c, s);
            c += 2;
        }
        if (c < n) dst[c] = element<K>(0.0, z + c, m + c, n);
        dst[r] = element<K>(1.0, z + r, m + r, n);
    }
}

// Fused multiply-add: one rounding per term.
template <int K>
[[gnu::target("avx2,fma")]] void buildFused(int n, const double* z, const double* m, double* dst) {
    for (int r = 0; r < n; ++r, z += static_cast<std::size_t>(K) * n, dst += n) {
        int c = 0;
        for (; c + 4 <= n; c += 4) {
            __m256d s = _mm256_setzero_pd();
            for (int k = 0; k < K; ++k) {
                const std::size_t at = static_cast<std::size_t>(k) * n + c;
                s = _mm256_fnmadd_pd(_mm256_loadu_pd(z + at), _mm256_loadu_pd(m + at), s);
            }
            _mm256_storeu_pd(dst + c, s);
        }
        if (c < n) {
            // The last one to three columns as a vector ending at column n - 1.
            // It overlaps columns already written with the same values.
            const int e = n >= 4 ? n - 4 : -1;
            // With n = 7 the fours stop at column 4 and e = 3, so one vector covers columns 3 to
            // 6. Below four columns such a vector would start before the row, so those matrices go
            // element by element.
            if (e >= 0) {
                __m256d s = _mm256_setzero_pd();
                for (int k = 0; k < K; ++k) {
                    const std::size_t at = static_cast<std::size_t>(k) * n + e;
                    s = _mm256_fnmadd_pd(_mm256_loadu_pd(z + at), _mm256_loadu_pd(m + at), s);
                }
                _mm256_storeu_pd(dst + e, s);
            } else {
                for (; c < n; ++c) dst[c] = fusedElement<K>(0.0, z + c, m + c, n);
            }
        }
        // Has to follow the tail, whose overlapping vector starts from zero and can cover the
        // diagonal column.
        dst[r] = fusedElement<K>(1.0, z + r, m + r, n);
    }
}
#else
// These forwarders keep the table's three rows filled; under the same compile-time condition
// detect returns Narrow, so dispatch does not choose them.
template <int K>
void buildWide(int n, const double* z, const double* m, double* dst) {
    buildNarrow<K>(n, z, m, dst);
}
template <int K>
void buildFused(int n, const double* z, const double* m, double* dst) {
    buildNarrow<K>(n, z, m, dst);
}
#endif

// The sequence runs from 0 to kMaxWidth - 1, so entry i holds the builder for width i + 1 and
// build subtracts one from K.
template <lanes::Path P, int... K>
constexpr std::array<Fn, sizeof...(K)> table(std::integer_sequence<int, K...>) {
    if constexpr (P == lanes::Path::Fused)
        return {&buildFused<K + 1>...};
    else if constexpr (P == lanes::Path::Wide)
        return {&buildWide<K + 1>...};
    else
        return {&buildNarrow<K + 1>...};
}

using Widths = std::make_integer_sequence<int, kMaxWidth>;
// Rows follow the order of lanes::Path, whose integer value is the index.
constexpr std::array<Fn, kMaxWidth> kBuild[] = {
    table<lanes::Path::Narrow>(Widths{}), table<lanes::Path::Wide>(Widths{}), table<lanes::Path::Fused>(Widths{})};

}  // namespace

void build(int K, int n, const double* z, const double* m, double* dst) {
    kBuild[static_cast<int>(lanes::path())][K - 1](n, z, m, dst);
}

namespace {

// The first term is assigned, not subtracted, so out needs no clearing but w must be at least 1.
// With w = 2, j = {2, 3} and a column holding 5 and 7, out gets -10 and then -10 - 21 = -31.
void reducedPlain(int w, int m, int n, const double* j, const double* z, double* out) {
    for (int b = 0; b < m; ++b) out[b] = -j[0] * z[b];
    for (int k = 1; k < w; ++k) {
        const double* zk = z + static_cast<std::size_t>(k) * n;
        const double f = j[k];
        for (int b = 0; b < m; ++b) out[b] -= f * zk[b];
    }
}

#if defined(DK_ASSEMBLE_AVX)
// The tube blocks are one to three ports wide: all terms of four columns at once.
template <int W>
[[gnu::target("avx2,fma")]] void reducedFused(int m, int n, const double* j, const double* z, double* out) {
    const __m256d j0 = _mm256_set1_pd(-j[0]);
    // j has only W entries, so factors beyond them are set to 0 instead of being read; the
    // matching terms are compiled out below.
    const __m256d j1 = _mm256_set1_pd(W > 1 ? j[1] : 0.0);
    const __m256d j2 = _mm256_set1_pd(W > 2 ? j[2] : 0.0);
    const double* z1 = z + n;
    const double* z2 = z1 + n;
    int b = 0;
    for (; b + 4 <= m; b += 4) {
        __m256d s = _mm256_mul_pd(j0, _mm256_loadu_pd(z + b));
        if constexpr (W > 1) s = _mm256_fnmadd_pd(j1, _mm256_loadu_pd(z1 + b), s);
        if constexpr (W > 2) s = _mm256_fnmadd_pd(j2, _mm256_loadu_pd(z2 + b), s);
        _mm256_storeu_pd(out + b, s);
    }
    // std::fma with the negated factor rounds once like fnmadd, so a column's value does not
    // depend on whether it falls in a vector or in this remainder.
    for (; b < m; ++b) {
        double s = -j[0] * z[b];
        if constexpr (W > 1) s = std::fma(-j[1], z1[b], s);
        if constexpr (W > 2) s = std::fma(-j[2], z2[b], s);
        out[b] = s;
    }
}
#endif

}  // namespace

void reducedRow(int w, int m, int n, const double* j, const double* z, double* out) {
#if defined(DK_ASSEMBLE_AVX)
    // Widths above three take the plain loop on the fused path too.
    if (lanes::fused() && w <= 3) {
        switch (w) {
            case 1: return reducedFused<1>(m, n, j, z, out);
            case 2: return reducedFused<2>(m, n, j, z, out);
            default: return reducedFused<3>(m, n, j, z, out);
        }
    }
#endif
    reducedPlain(w, m, n, j, z, out);
}

}  // namespace dk::assemble
