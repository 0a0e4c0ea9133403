/*
 * Computes two things from a network description outside the sample loop. acResponse() builds a
 * complex nodal admittance matrix at one frequency, with the devices replaced by their Jacobians,
 * and solves it for the gain from one input to a pair of nodes. nodeVoltages() instead compiles a
 * copy of the network with one extra output per node and applies the resulting maps to a given
 * state. In both, node 0 is ground and node k has index k - 1 among the unknowns.
 */
#include "dk/smallsig.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "dk/compiler.hpp"
#include "dk/kernels/kernels.hpp"

namespace dk {

namespace {

using Cx = std::complex<double>;

// Dense complex n x n matrix, row-major.
struct CMat {
    int n = 0;
    std::vector<Cx> a;
    explicit CMat(int size) : n(size), a(static_cast<std::size_t>(size) * size) {}
    Cx& operator()(int r, int c) { return a[static_cast<std::size_t>(r) * n + c]; }
};

// Adds w at nodal position (r, c) unless either node is ground.
void add(CMat& Y, int r, int c, Cx w) {
    // Ground has no row or column, so an element from node 3 to ground leaves only its diagonal
    // entry at (2, 2).
    if (r && c) Y(r - 1, c - 1) += w;
}

void stamp(CMat& Y, int a, int b, Cx y) {
    add(Y, a, a, y);
    add(Y, b, b, y);
    add(Y, a, b, -y);
    add(Y, b, a, -y);
}

int pivotRow(CMat& M, int j) {
    int p = j;
    double best = std::abs(M(j, j));
    for (int k = j + 1; k < M.n; ++k) {
        const double m = std::abs(M(k, j));
        if (m > best) {
            best = m;
            p = k;
        }
    }
    return p;
}

// Gauss-Jordan inversion; a singular matrix gives non-finite entries.
CMat inverse(CMat M) {
    const int n = M.n;
    CMat I(n);
    for (int k = 0; k < n; ++k) I(k, k) = 1.0;
    for (int j = 0; j < n; ++j) {
        const int p = pivotRow(M, j);
        if (p != j)
            for (int c = 0; c < n; ++c) {
                std::swap(M(j, c), M(p, c));
                std::swap(I(j, c), I(p, c));
            }
        const Cx r = 1.0 / M(j, j);
        for (int c = 0; c < n; ++c) {
            M(j, c) *= r;
            I(j, c) *= r;
        }
        for (int k = 0; k < n; ++k) {
            if (k == j) continue;
            const Cx f = M(k, j);
            if (f == 0.0) continue;
            for (int c = 0; c < n; ++c) {
                M(k, c) -= f * M(j, c);
                I(k, c) -= f * I(j, c);
            }
        }
    }
    return I;
}

// Gaussian elimination with back substitution; b receives the solution.
void solve(CMat& Y, std::vector<Cx>& b) {
    // Y is destroyed. Entries below the diagonal are not zeroed, since back substitution reads
    // only the upper triangle; b must follow each row swap to stay matched to its equation.
    const int n = Y.n;
    for (int j = 0; j < n - 1; ++j) {
        const int p = pivotRow(Y, j);
        if (p != j) {
            for (int c = 0; c < n; ++c) std::swap(Y(j, c), Y(p, c));
            std::swap(b[j], b[p]);
        }
        const Cx r = 1.0 / Y(j, j);
        for (int k = j + 1; k < n; ++k) {
            const Cx f = Y(k, j) * r;
            if (f == 0.0) continue;
            for (int c = j + 1; c < n; ++c) Y(k, c) -= f * Y(j, c);
            b[k] -= f * b[j];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        Cx s = b[i];
        for (int c = i + 1; c < n; ++c) s -= Y(i, c) * b[c];
        b[i] = s / Y(i, i);
    }
}

}  // namespace

std::complex<double> acResponse(const Net& net, const std::vector<std::vector<double>>& jac,
                                const std::vector<std::pair<int, int>>& blocks, double f, int input, int outA,
                                int outB) {
    const int n = net.nn;
    if (n == 0) return 0.0;
    // This is the angular frequency 2 pi f. A network with coupled windings needs f other than 0,
    // because their impedance matrix is proportional to w and gets inverted.
    const double w = 6.283185307179586 * f;
    CMat Y(n);
    std::vector<Cx> b(static_cast<std::size_t>(n));

    for (const Net::R2& r : net.rs) stamp(Y, r.a, r.b, 1.0 / r.v);
    for (const Net::R2& c : net.cs) stamp(Y, c.a, c.b, Cx(0.0, w * c.v));
    // A source with series resistance r becomes a conductance 1/r to ground plus a current 1/r for
    // 1 V of drive. Only the chosen input is driven; the others keep loading their nodes, so the
    // result is the gain for that input alone.
    for (const Net::Src& s : net.srcs) {
        add(Y, s.node, s.node, 1.0 / s.r);
        if (s.in == input && s.node) b[s.node - 1] += 1.0 / s.r;
    }
    // The current g (Vc - Vd) leaves node a and enters node b, which gives the rows of a and b
    // opposite signs.
    for (const Net::Vccs& s : net.vccs) {
        add(Y, s.a, s.c, s.g);
        add(Y, s.a, s.d, -s.g);
        add(Y, s.b, s.c, -s.g);
        add(Y, s.b, s.d, s.g);
    }
    for (const Net::Cpl& cp : net.cpls) {
        const int nw = static_cast<int>(cp.w.size());
        CMat M(nw);
        for (int j = 0; j < nw; ++j)
            for (int k = 0; k < nw; ++k) M(j, k) = Cx(0.0, w * cp.L(j, k));
        // The inverse of j w L gives each winding's current from all the winding voltages, so
        // every pair (j, k) is stamped, not only the diagonal.
        CMat gam = inverse(std::move(M));
        for (int j = 0; j < nw; ++j) {
            for (int k = 0; k < nw; ++k) {
                const Cx g = gam(j, k);
                const auto [aj, bj] = cp.w[j];
                const auto [ak, bk] = cp.w[k];
                add(Y, aj, ak, g);
                add(Y, bj, bk, g);
                add(Y, aj, bk, -g);
                add(Y, bj, ak, -g);
            }
        }
    }
    // Each device port's current depends on every port voltage of its device.
    const std::size_t nblk = std::min(blocks.size(), jac.size());
    for (std::size_t j = 0; j < nblk; ++j) {
        const auto [first, count] = blocks[j];
        // A block whose Jacobian has fewer than count * count entries is left out, so its device
        // carries no signal current.
        if (count <= 0 || jac[j].size() < static_cast<std::size_t>(count) * count) continue;
        for (int k = 0; k < count; ++k) {
            const Net::Port& pk = net.ports[first + k];
            for (int l = 0; l < count; ++l) {
                const double g = jac[j][static_cast<std::size_t>(k) * count + l];
                if (g == 0.0) continue;
                const Net::Port& pl = net.ports[first + l];
                add(Y, pk.a, pl.a, g);
                add(Y, pk.b, pl.b, g);
                add(Y, pk.a, pl.b, -g);
                add(Y, pk.b, pl.a, -g);
            }
        }
    }
    // A node with nothing attached has an all-zero row, and dividing by its pivot would fail. The
    // tiny conductance to ground makes it read 0 V.
    for (int k = 0; k < n; ++k)
        if (Y(k, k) == Cx(0.0, 0.0)) Y(k, k) = 1e-12;

    solve(Y, b);
    const Cx va = outA ? b[outA - 1] : 0.0;
    const Cx vb = outB ? b[outB - 1] : 0.0;
    return va - vb;
}

std::vector<double> nodeVoltages(const Net& net, double fs, const std::vector<double>& x,
                                 const std::vector<double>& u, const std::vector<double>& i) {
    const int n = net.nn;
    std::vector<double> out(static_cast<std::size_t>(n) + 1, 0.0);
    Net probe = net;
    // The new outputs go after the network's own, so their rows start at net.outs.size(): with two
    // outputs already there, node 1 is row 2 and node 3 is row 4.
    for (int k = 1; k <= n; ++k) probe.outs.push_back({k, 0});
    Sys sys;
    Branches br;
    Mat Z;
    // A network that does not compile has no defined voltages; report zeros.
    if (!compileHead(probe, fs, sys, br, Z) || !invert(Z)) return out;
    // The tail needs Z already inverted, so it may run only after both calls above have succeeded.
    compileTail(probe, sys, br, Z);

    // Vectors shorter than the system count their missing entries as zero.
    auto dot = [](const Mat& M, int row, const std::vector<double>& w) {
        double s = 0.0;
        const int m = std::min(M.cols, static_cast<int>(w.size()));
        for (int c = 0; c < m; ++c) s += M(row, c) * w[c];
        return s;
    };
    const int o0 = static_cast<int>(net.outs.size());
    for (int k = 1; k <= n; ++k) {
        const int o = o0 + k - 1;
        // The maps are linear, so a node's voltage is the sum of the shares from history currents
        // x, inputs u and device currents i. out[0] stays 0 for ground.
        out[k] = dot(sys.Zob, o, x) + dot(sys.Zou, o, u) + dot(sys.Zop, o, i);
    }
    return out;
}

}  // namespace dk
