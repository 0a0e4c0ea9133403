// The unrolled LU factorisation and solve, dispatched on the size.
#include <array>
#include <utility>

#include "dk/kernels/kernels.hpp"
#include "dk/kernels/unroll.hpp"

namespace dk {

namespace {

using LuFn = bool (*)(double*, int*);
using LusFn = void (*)(const double*, const int*, double*);

template <int... I>
constexpr std::array<LuFn, sizeof...(I)> luTable(std::integer_sequence<int, I...>) {
    return {&unroll::lu<I + 1>...};
}
template <int... I>
constexpr std::array<LusFn, sizeof...(I)> lusTable(std::integer_sequence<int, I...>) {
    return {&unroll::lus<I + 1>...};
}

constexpr auto LU = luTable(std::make_integer_sequence<int, unroll::kMaxSize>{});
constexpr auto LUS = lusTable(std::make_integer_sequence<int, unroll::kMaxSize>{});

}  // namespace

bool luAny(int n, double* A, int* piv) {
    // The range test guards the table index; n = 0 and n above 32 take the loop.
    if (n >= 1 && n <= unroll::kMaxSize) return LU[n - 1](A, piv);
    return luLoop(n, A, piv);
}

void lusAny(int n, const double* A, const int* piv, double* b) {
    // Asked before the table, which would otherwise take every size from 1 to 32.
    if (kernels::fusedSolve(n)) return fused::lus(n, A, piv, b);
    if (n >= 1 && n <= unroll::kMaxSize) return LUS[n - 1](A, piv, b);
    lusLoop(n, A, piv, b);
}

}  // namespace dk
