// Per-size solvers against the general loops they replace, on the same data.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "dk/kernels/linalg.hpp"

namespace {

// Seeding with the size makes the data repeatable, so both solvers and later runs of the same
// build get the same system.
struct System {
    int n;
    std::vector<double> A, b;
    explicit System(int size) : n(size), A(size * size), b(size) {
        std::mt19937 rng(size);
        std::uniform_real_distribution<double> u(-1, 1);
        for (double& e : A) e = u(rng);
        // For n = 8 the diagonal lands in [7, 9) while the other seven entries of a row sum to at
        // most 7 in magnitude.
        for (int k = 0; k < n; ++k) A[k * n + k] += n;  // a Newton matrix is near identity-dominant
        for (double& e : b) e = u(rng);
    }
};

// Times f over reps calls, in ns per call.
template <class F>
double nsPer(F&& f, int reps) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < reps; ++k) f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / reps;
}

template <class Fast, class Slow>
void compare(benchmark::State& state, const System& s, Fast fast, Slow slow) {
    std::vector<double> A(s.A.size()), b(s.b.size());
    // The solvers get writable A and b, so each call starts from a fresh copy of s. The copying
    // falls inside the timings of both solvers.
    auto run = [&](auto f) {
        std::memcpy(A.data(), s.A.data(), A.size() * sizeof(double));
        std::memcpy(b.data(), s.b.data(), b.size() * sizeof(double));
        f(A.data(), b.data());
        benchmark::DoNotOptimize(b.data());
    };
    for (auto _ : state) run(fast);
    // The loop on the same data in the same process, as the baseline.
    const int reps = 200000 / (s.n * s.n) + 1000;
    // Both solvers are timed here with the same reps, apart from the benchmark's own loop: 51000
    // calls for n = 2, 1195 for n = 32.
    const double tSlow = nsPer([&] { run(slow); }, reps);
    const double tFast = nsPer([&] { run(fast); }, reps);
    state.counters["loop_ns"] = tSlow;
    // Above 1 means fast took less time than slow.
    state.counters["speedup"] = tSlow / tFast;
}

template <int N>
void solveFixed(benchmark::State& state) {
    // N reaches solveN at compile time, so no run-time choice of size is timed, unlike luSolve,
    // which passes it to luAny as an argument.
    const System s(N);
    compare(
        state, s, [](double* A, double* b) { dk::solveN<N>(A, b); },
        [](double* A, double* b) { dk::solveLoop(N, A, b); });
}

template <int N>
void luSolve(benchmark::State& state) {
    const System s(N);
    std::vector<int> piv(N);
    compare(
        state, s,
        [&](double* A, double* b) {
            // The factorisation must come first: lusAny works from what luAny left in A and piv.
            dk::luAny(N, A, piv.data());
            dk::lusAny(N, A, piv.data(), b);
        },
        [&](double* A, double* b) {
            dk::luLoop(N, A, piv.data());
            dk::lusLoop(N, A, piv.data(), b);
        });
}

}  // namespace

BENCHMARK(solveFixed<2>);
BENCHMARK(solveFixed<8>);
BENCHMARK(solveFixed<21>);
BENCHMARK(solveFixed<32>);
BENCHMARK(luSolve<2>);
BENCHMARK(luSolve<8>);
BENCHMARK(luSolve<21>);
BENCHMARK(luSolve<32>);
