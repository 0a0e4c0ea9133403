// The baseline unrolled solvers for the sizes the benchmarks use.
#include "bench/dk/base/kernels.hpp"
#include "bench/dk/base/unroll.hpp"
#include "dk/linalg.hpp"

namespace base {

namespace {

template <int... N>
bool luFor(int n, double* A, int* piv, std::integer_sequence<int, N...>) {
    bool ok = false;
    // The fold stops at the first size equal to n; for n = 21 it runs unroll::lu<21> and never
    // tests 23. The flag hit records only that a size matched, while ok carries the kernel's
    // result, so a false from the kernel is returned rather than retried with the loop.
    const bool hit = ((n == N ? (ok = unroll::lu<N>(A, piv), true) : false) || ...);
    return hit ? ok : dk::luLoop(n, A, piv);
}

template <int... N>
void lusFor(int n, const double* A, const int* piv, double* b, std::integer_sequence<int, N...>) {
    const bool hit = ((n == N ? (unroll::lus<N>(A, piv, b), true) : false) || ...);
    if (!hit) dk::lusLoop(n, A, piv, b);
}

template <int... N>
bool solveFor(int n, double* A, double* b, std::integer_sequence<int, N...>) {
    bool ok = false;
    const bool hit = ((n == N ? (ok = unroll::solve<N>(A, b), true) : false) || ...);
    return hit ? ok : dk::solveLoop(n, A, b);
}

using Sizes = std::integer_sequence<int, 2, 8, 21, 23, 26, 32>;

}  // namespace

// Sizes{} only carries the size list in its type; an n outside it, such as 22, goes to dk::luLoop.
bool luAny(int n, double* A, int* piv) { return luFor(n, A, piv, Sizes{}); }
void lusAny(int n, const double* A, const int* piv, double* b) { lusFor(n, A, piv, b, Sizes{}); }
bool solveAny(int n, double* A, double* b) { return solveFor(n, A, b, Sizes{}); }

}  // namespace base
