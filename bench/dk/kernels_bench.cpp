// The hot kernels at the default amplifier's sizes, on each instruction path
// this processor runs, on the same data. Compare medians within one run, e.g.
//   dk_bench --benchmark_filter=Kernel --benchmark_repetitions=9 --benchmark_report_aggregates_only
// The last argument is the path: 0 two lanes, 1 four lanes (both give the
// plain loops' bits), 2 fused multiply-add.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "dk/kernels/assemble.hpp"
#include "dk/kernels/colsum.hpp"
#include "dk/kernels/lanes.hpp"
#include "dk/kernels/linalg.hpp"
#include "dk/sys.hpp"

namespace {

// Selects the path of the run's last argument; false (and the benchmark is
// skipped) when the processor lacks it.
bool usePath(benchmark::State& state, int arg) {
    const auto want = static_cast<dk::lanes::Path>(arg);
    if (dk::lanes::setPath(want) != want) {
        state.SkipWithError("path not supported here");
        return false;
    }
    static const char* const kNames[] = {"two lanes", "four lanes", "fused"};
    state.SetLabel(kNames[arg]);
    return true;
}

// Near identity-dominant like a Newton matrix (no row exchanges), or, with
// pivoting, a plain random matrix, which exchanges rows at almost every column.
std::vector<double> newtonMatrix(int n, std::mt19937& rng, bool pivoting = false) {
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> A(static_cast<std::size_t>(n) * n);
    for (double& e : A) e = u(rng);
    if (!pivoting)
        for (int k = 0; k < n; ++k) A[k * n + k] += n;
    return A;
}

// One factorisation and one solve, as the chord method pays per rebuild; a
// negative size takes the matrix that exchanges rows.
void KernelLu(benchmark::State& state) {
    const int n = static_cast<int>(std::abs(state.range(0)));
    const int arg = static_cast<int>(state.range(1));
    if (!usePath(state, arg)) return;
    std::mt19937 rng(n);
    const std::vector<double> A0 = newtonMatrix(n, rng, state.range(0) < 0);
    std::vector<double> b0(n, 1.0), A(A0.size()), b(n);
    std::vector<int> piv(n);
    for (auto _ : state) {
        std::memcpy(A.data(), A0.data(), A.size() * sizeof(double));
        std::memcpy(b.data(), b0.data(), b.size() * sizeof(double));
        dk::luAny(n, A.data(), piv.data());
        dk::lusAny(n, A.data(), piv.data(), b.data());
        benchmark::DoNotOptimize(b.data());
    }
    dk::lanes::setPath(dk::lanes::best());
}

// The one-shot solve of a fresh Newton step.
void KernelSolve(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int arg = static_cast<int>(state.range(1));
    if (!usePath(state, arg)) return;
    std::mt19937 rng(n);
    const std::vector<double> A0 = newtonMatrix(n, rng);
    std::vector<double> b0(n, 1.0), A(A0.size()), b(n);
    for (auto _ : state) {
        std::memcpy(A.data(), A0.data(), A.size() * sizeof(double));
        std::memcpy(b.data(), b0.data(), b.size() * sizeof(double));
        dk::solveAny(n, A.data(), b.data());
        benchmark::DoNotOptimize(b.data());
    }
    dk::lanes::setPath(dk::lanes::best());
}

// A dense map of rows x cols, about 90 % filled.
void KernelApply(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
    const int arg = static_cast<int>(state.range(2));
    if (!usePath(state, arg)) return;
    std::mt19937 rng(rows * 100 + cols);
    std::uniform_real_distribution<double> u(-1, 1);
    dk::Sys::Csr m;
    m.rowPtr = {0};
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (u(rng) < -0.8) continue;
            m.col.push_back(c);
            m.val.push_back(u(rng));
        }
        m.rowPtr.push_back(static_cast<int>(m.val.size()));
    }
    m.fin(cols, true);
    std::vector<double> x(cols), y(rows);
    for (double& e : x) e = u(rng);
    for (auto _ : state) {
        m.apply(x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
    }
    dk::lanes::setPath(dk::lanes::best());
}

// Newton matrix assembly of an n-port slot of K-port blocks.
void KernelAssemble(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), K = static_cast<int>(state.range(1));
    const int arg = static_cast<int>(state.range(2));
    if (!usePath(state, arg)) return;
    std::mt19937 rng(n);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> z(static_cast<std::size_t>(n) * K * n), m(static_cast<std::size_t>(K) * n),
        dst(static_cast<std::size_t>(n) * n);
    for (double& e : z) e = u(rng);
    for (double& e : m) e = u(rng);
    for (auto _ : state) {
        dk::assemble::build(K, n, z.data(), m.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
    dk::lanes::setPath(dk::lanes::best());
}

// Port sums after count of the len columns moved.
void KernelColsum(benchmark::State& state) {
    const int len = static_cast<int>(state.range(0)), count = static_cast<int>(state.range(1));
    const int arg = static_cast<int>(state.range(2));
    if (!usePath(state, arg)) return;
    std::mt19937 rng(len);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> cols(static_cast<std::size_t>(len) * len), r(len), scale(count);
    std::vector<int> which(count);
    for (double& e : cols) e = u(rng);
    for (int j = 0; j < count; ++j) {
        which[j] = (j * 7) % len;
        scale[j] = u(rng);
    }
    for (auto _ : state) {
        dk::colsum::add(len, r.data(), cols.data(), len, which.data(), scale.data(), count);
        benchmark::DoNotOptimize(r.data());
    }
    dk::lanes::setPath(dk::lanes::best());
}

void paths(benchmark::internal::Benchmark* b, std::vector<std::vector<long>> shapes) {
    for (const auto& s : shapes)
        for (long p : {0L, 1L, 2L}) {
            std::vector<long> args = s;
            args.push_back(p);
            b->Args(args);
        }
}

}  // namespace

BENCHMARK(KernelLu)->Apply([](auto* b) { paths(b, {{23}, {26}, {-23}}); });
BENCHMARK(KernelSolve)->Apply([](auto* b) { paths(b, {{23}, {26}}); });
// pPred, pCoup, bVolt and yOut of the default amplifier.
BENCHMARK(KernelApply)->Apply([](auto* b) { paths(b, {{29, 58}, {29, 29}, {51, 87}, {6, 87}}); });
BENCHMARK(KernelAssemble)->Apply([](auto* b) { paths(b, {{23, 2}, {26, 3}}); });
BENCHMARK(KernelColsum)->Apply([](auto* b) { paths(b, {{29, 2}, {29, 6}}); });
