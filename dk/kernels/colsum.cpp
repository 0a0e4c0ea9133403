/*
 * Adds scaled columns into a running vector, in several widths of the same sum. add picks one of
 * three kernels by the path lanes.hpp reports, and each kernel walks the rows in blocks, loading a
 * block of r once, taking the listed columns in order and storing it once. Rows left over from a
 * block go through a narrower loop, a masked vector or a scalar step. Because r is written back
 * only after a block has taken its columns, r must not overlap them. Nothing is kept between
 * calls.
 */
#include "dk/kernels/colsum.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <cstddef>

#include "dk/kernels/lanes.hpp"

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The wider kernels carry their instruction sets in gnu::target attributes, so they need a
// GNU-style compiler on x86 but no global flags; they may run only where the processor has those
// features, which is left to the dispatch in add.
#define DK_COLSUM_AVX 1
#endif

namespace dk::colsum {

namespace {

// Finishes a single row k in scalar arithmetic, one multiply and one add per column in the order
// of which, to match a vector lane.
double one(double s, int k, const double* cols, int stride, const int* which, const double* scale, int count) {
    // The cast comes before the multiplication so that the offset is formed in size_t: a large
    // column index times stride cannot overflow int.
    for (int j = 0; j < count; ++j) s += scale[j] * cols[static_cast<std::size_t>(which[j]) * stride + k];
    return s;
}

#if defined(__SSE2__)
void addNarrow(int len, double* r, const double* cols, int stride, const int* which, const double* scale,
               int count) {
    int k = 0;
    for (; k + 2 <= len; k += 2) {
        __m128d s = _mm_loadu_pd(r + k);
        for (int j = 0; j < count; ++j) {
            const double* c = cols + static_cast<std::size_t>(which[j]) * stride + k;
            s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(scale[j]), _mm_loadu_pd(c)));
        }
        _mm_storeu_pd(r + k, s);
    }
    // With two rows per step at most one is left over: len 7 takes rows 0 to 5 in pairs and row 6
    // here.
    if (k < len) r[k] = one(r[k], k, cols, stride, which, scale, count);
}
#else
void addNarrow(int len, double* r, const double* cols, int stride, const int* which, const double* scale,
               int count) {
    for (int k = 0; k < len; ++k) r[k] = one(r[k], k, cols, stride, which, scale, count);
}
#endif

#if defined(DK_COLSUM_AVX)
// Two sets of four per pass, then one set, then single rows: len 15 goes as 8, 4 and 3. Multiply
// and add stay separate instructions, so each is rounded as in the narrow loop.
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

// Up to kShort rows: every row's sum in a register at once, B full sets of
// four and a masked one for the last len - 4 B, so the sums' chains of
// dependent multiply-adds run side by side instead of one set after another.
// Each row still takes the same multiply-adds in the same column order.
constexpr int kShort = 32;

// B must be len / 4, which leaves a tail of 0 to 3 rows: len 11 gives B = 2 and tail = 3. Having B
// as a template argument fixes the number of accumulators at compile time.
template <int B>
[[gnu::target("avx2,fma")]] void addShort(int len, double* r, const double* cols, int stride, const int* which,
                                          const double* scale, int count) {
    const int tail = len - 4 * B;
    const __m256i lanes = _mm256_set_epi64x(3, 2, 1, 0);
    // A lane is on where tail exceeds its number; tail 3 turns on lanes 0, 1 and 2.
    // _mm256_set_epi64x takes the highest lane first, hence 3, 2, 1, 0 above.
    const __m256i mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(tail), lanes);
    __m256d s[B + 1];
    for (int b = 0; b < B; ++b) s[b] = _mm256_loadu_pd(r + 4 * b);
    // Masked-off lanes are not read and load as zero, so this stays within r even when tail is 0
    // and r + 4 * B is its end.
    s[B] = _mm256_maskload_pd(r + 4 * B, mask);
    for (int j = 0; j < count; ++j) {
        const double* c = cols + static_cast<std::size_t>(which[j]) * stride;
        const __m256d f = _mm256_set1_pd(scale[j]);
        for (int b = 0; b < B; ++b) s[b] = _mm256_fmadd_pd(f, _mm256_loadu_pd(c + 4 * b), s[b]);
        // With no tail the masked sum has no live lane, so its work is skipped for each column.
        if (tail > 0) s[B] = _mm256_fmadd_pd(f, _mm256_maskload_pd(c + 4 * B, mask), s[B]);
    }
    for (int b = 0; b < B; ++b) _mm256_storeu_pd(r + 4 * b, s[b]);
    // Writes the live lanes only; whatever follows r[len - 1] keeps its value.
    _mm256_maskstore_pd(r + 4 * B, mask, s[B]);
}

using ShortFn = void (*)(int, double*, const double*, int, const int*, const double*, int);
// Indexed by len / 4, so the entry's position must equal its B. Nine entries reach exactly len =
// kShort: 32 / 4 = 8.
constexpr ShortFn kShortAdd[] = {&addShort<0>, &addShort<1>, &addShort<2>, &addShort<3>, &addShort<4>,
                                 &addShort<5>, &addShort<6>, &addShort<7>, &addShort<8>};

// addShort on eight lanes (AVX-512): B full sets of eight and a masked one,
// half the multiply-adds per column, each row's the same in the same order.
template <int B>
[[gnu::target("avx512f,avx2,fma")]] void addShort8(int len, double* r, const double* cols, int stride,
                                                   const int* which, const double* scale, int count) {
    const int tail = len - 8 * B;
    // tail is 0 to 7, so the low tail bits are set: len 13 gives B = 1, tail = 5 and mask 0b11111,
    // and a tail of 0 gives an empty mask.
    const __mmask8 mask = static_cast<__mmask8>((1u << tail) - 1u);
    __m512d s[B + 1];
    for (int b = 0; b < B; ++b) s[b] = _mm512_loadu_pd(r + 8 * b);
    s[B] = _mm512_maskz_loadu_pd(mask, r + 8 * B);
    for (int j = 0; j < count; ++j) {
        const double* c = cols + static_cast<std::size_t>(which[j]) * stride;
        const __m512d f = _mm512_set1_pd(scale[j]);
        for (int b = 0; b < B; ++b) s[b] = _mm512_fmadd_pd(f, _mm512_loadu_pd(c + 8 * b), s[b]);
        if (tail > 0) s[B] = _mm512_fmadd_pd(f, _mm512_maskz_loadu_pd(mask, c + 8 * B), s[B]);
    }
    for (int b = 0; b < B; ++b) _mm512_storeu_pd(r + 8 * b, s[b]);
    _mm512_mask_storeu_pd(r + 8 * B, mask, s[B]);
}

// Indexed by len / 8. The caller's lengths of 9 to 32 reach entries 1 to 4; entry 0 keeps position
// and B equal.
constexpr ShortFn kShortAdd8[] = {&addShort8<0>, &addShort8<1>, &addShort8<2>, &addShort8<3>, &addShort8<4>};

// Fused multiply-add: one rounding per column.
[[gnu::target("avx2,fma")]] void addFused(int len, double* r, const double* cols, int stride, const int* which,
                                          const double* scale, int count) {
    // Eight lanes from nine rows on: the preamp core's eight-row sums showed
    // no gain from them.
    if (len > 8 && len <= kShort && lanes::eight())
        return kShortAdd8[len / 8](len, r, cols, stride, which, scale, count);
    // Takes the short lengths the eight-lane branch declined: up to 8 rows, or up to kShort
    // without eight lanes. Raising kShort means extending both tables.
    if (len <= kShort) return kShortAdd[len / 4](len, r, cols, stride, which, scale, count);
    // From here len exceeds kShort, and the rows go in blocks: 43 rows make five passes of eight
    // and three single rows.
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
    for (; k < len; ++k) {
        // The leftover rows use the scalar fused instruction rather than one(), so they too are
        // rounded once per column, like the vector lanes.
        __m128d s = _mm_set_sd(r[k]);
        for (int j = 0; j < count; ++j)
            s = _mm_fmadd_sd(_mm_set_sd(scale[j]),
                             _mm_set_sd(cols[static_cast<std::size_t>(which[j]) * stride + k]), s);
        r[k] = _mm_cvtsd_f64(s);
    }
}
#else
// Without the AVX kernels both wider names fall back to the narrow loop, so the table in add has
// the same three entries on every platform.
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
    // Indexed by the numeric value of lanes::path(), so the order here has to follow that
    // enumeration's: narrow, wide, fused.
    static constexpr Fn kAdd[] = {&addNarrow, &addWide, &addFused};
    kAdd[static_cast<int>(lanes::path())](len, r, cols, stride, which, scale, count);
}

}  // namespace dk::colsum
