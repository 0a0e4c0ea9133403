// The unrolled solves, one instance per group size the runner dispatches to.
#include <array>
#include <utility>

#include "dk/kernels/kernels.hpp"
#include "dk/kernels/unroll.hpp"

namespace dk {

template <int N>
bool solveN(double* A, double* b) {
    return unroll::solve<N>(A, b);
}

#define DK_SOLVE_N(N) template bool solveN<N>(double*, double*)
// clang-format off
DK_SOLVE_N(1); DK_SOLVE_N(2); DK_SOLVE_N(3); DK_SOLVE_N(4); DK_SOLVE_N(5); DK_SOLVE_N(6); DK_SOLVE_N(7); DK_SOLVE_N(8);
DK_SOLVE_N(9); DK_SOLVE_N(10); DK_SOLVE_N(11); DK_SOLVE_N(12); DK_SOLVE_N(13); DK_SOLVE_N(14); DK_SOLVE_N(15);
DK_SOLVE_N(16); DK_SOLVE_N(17); DK_SOLVE_N(18); DK_SOLVE_N(19); DK_SOLVE_N(20); DK_SOLVE_N(21); DK_SOLVE_N(22);
DK_SOLVE_N(23); DK_SOLVE_N(24); DK_SOLVE_N(25); DK_SOLVE_N(26); DK_SOLVE_N(27); DK_SOLVE_N(28); DK_SOLVE_N(29);
DK_SOLVE_N(30); DK_SOLVE_N(31); DK_SOLVE_N(32);
// clang-format on
#undef DK_SOLVE_N

namespace {

using SolveFn = bool (*)(double*, double*);

template <int... I>
constexpr std::array<SolveFn, sizeof...(I)> table(std::integer_sequence<int, I...>) {
    return {&solveN<I + 1>...};
}

constexpr auto SOLVE = table(std::make_integer_sequence<int, unroll::kMaxSize>{});

}  // namespace

bool solveAny(int n, double* A, double* b) {
    // On the fused path factorising and then solving in blocks beats
    // eliminating with b alongside, whose back substitution is one long
    // chain; A is left holding the factors instead.
    if (kernels::fusedSolve(n)) {
        int piv[fused::kMaxSize];
        if (!luAny(n, A, piv)) return false;
        fused::lus(n, A, piv, b);
        return true;
    }
    if (n >= 1 && n <= unroll::kMaxSize) return SOLVE[n - 1](A, b);
    return solveLoop(n, A, b);
}

}  // namespace dk
