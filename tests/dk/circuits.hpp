// Device laws and an independent reference solver shared by the engine tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "dk/net.hpp"

namespace dkt {

enum Law : uint32_t {
    DiodePair = 0,  // anti-parallel diodes on one port
    TwoPort = 1,    // port 0 a diode, port 1 a current steered by both voltages
    Linear = 2,     // i = k v
    Reported = 3,   // no current, Jacobian par (row-major, a deliberately wrong model)
    Broken = 4,     // NaN current
};

inline int g_calls = 0;

// exp continued linearly above x = 20, as diode models do to keep trial
// points of a Newton step finite.
inline double limExp(double x) { return x < 20 ? std::exp(x) : std::exp(20.0) * (1 + x - 20); }
inline double limExpSlope(double x) { return std::exp(std::min(x, 20.0)); }

inline void law(const dk::Dev& d, const double* v, double* i, double* J) {
    ++g_calls;
    const double is = 2.5e-9, vt = 0.0465;
    switch (d.type) {
        case DiodePair: {
            i[0] = is * (limExp(v[0] / vt) - limExp(-v[0] / vt));
            J[0] = is / vt * (limExpSlope(v[0] / vt) + limExpSlope(-v[0] / vt));
            break;
        }
        case TwoPort: {
            const double t = std::tanh(v[0]);
            i[0] = is * (limExp(v[0] / vt) - 1);
            i[1] = 1e-3 * t * (1 + 0.01 * v[1]);
            J[0] = is / vt * limExpSlope(v[0] / vt);
            J[1] = 0;
            J[2] = 1e-3 * (1 - t * t) * (1 + 0.01 * v[1]);
            J[3] = 1e-5 * t;
            break;
        }
        case Linear:
            i[0] = d.k * v[0];
            J[0] = d.k;
            break;
        case Reported:
            for (int k = 0; k < d.np; ++k) i[k] = 0;
            for (int k = 0; k < d.np * d.np; ++k) J[k] = d.par[k];
            break;
        default: i[0] = std::nan(""); J[0] = std::nan("");
    }
}

inline dk::Dev dev(Law type, int port0, int np, double k = 0) {
    dk::Dev d;
    d.type = type;
    d.port0 = port0;
    d.np = np;
    d.k = k;
    return d;
}

// Full nodal trapezoidal companion network solved by plain Newton on every
// node voltage, sample by sample. Handles resistors, capacitors, sources and
// device ports: enough to check the runner independently of the compiler.
struct Reference {
    dk::Net net;
    std::vector<dk::Dev> devs;
    double T = 0;
    std::vector<double> xc;  // capacitor history currents
    std::vector<double> V;   // node voltages, index k-1 for node k

    Reference(const dk::Net& n, std::vector<dk::Dev> d, double fs)
        : net(n), devs(std::move(d)), T(1 / fs), xc(n.cs.size(), 0.0), V(n.nn, 0.0) {}

    std::vector<double> step(const std::vector<double>& u) {
        const int n = net.nn;
        for (int it = 0; it < 200; ++it) {
            std::vector<double> F(n, 0.0), G(static_cast<size_t>(n) * n, 0.0);
            auto volt = [&](int a) { return a ? V[a - 1] : 0.0; };
            auto addF = [&](int a, double w) {
                if (a) F[a - 1] += w;
            };
            auto addG = [&](int r, int c, double w) {
                if (r && c) G[(r - 1) * n + c - 1] += w;
            };
            auto branch = [&](int a, int b, double g, double i0) {
                const double cur = g * (volt(a) - volt(b)) + i0;
                addF(a, cur);
                addF(b, -cur);
                addG(a, a, g);
                addG(b, b, g);
                addG(a, b, -g);
                addG(b, a, -g);
            };
            for (const auto& r : net.rs) branch(r.a, r.b, 1 / r.v, 0);
            for (size_t c = 0; c < net.cs.size(); ++c)
                branch(net.cs[c].a, net.cs[c].b, 2 * net.cs[c].v / T, xc[c]);
            for (const auto& s : net.srcs) branch(s.node, 0, 1 / s.r, -u[s.in] / s.r);
            for (const auto& d : devs) {
                double vp[16], ip[16], J[256];
                for (int k = 0; k < d.np; ++k) {
                    const auto& p = net.ports[d.port0 + k];
                    vp[k] = volt(p.a) - volt(p.b);
                }
                law(d, vp, ip, J);
                for (int k = 0; k < d.np; ++k) {
                    const auto& pk = net.ports[d.port0 + k];
                    addF(pk.a, ip[k]);
                    addF(pk.b, -ip[k]);
                    for (int l = 0; l < d.np; ++l) {
                        const auto& pl = net.ports[d.port0 + l];
                        const double w = J[k * d.np + l];
                        addG(pk.a, pl.a, w);
                        addG(pk.b, pl.b, w);
                        addG(pk.a, pl.b, -w);
                        addG(pk.b, pl.a, -w);
                    }
                }
            }
            // Plain Gaussian elimination with partial pivoting on G dV = -F.
            std::vector<double> dV(n);
            for (int k = 0; k < n; ++k) dV[k] = -F[k];
            for (int j = 0; j < n; ++j) {
                int p = j;
                for (int k = j + 1; k < n; ++k)
                    if (std::fabs(G[k * n + j]) > std::fabs(G[p * n + j])) p = k;
                for (int c = 0; c < n; ++c) std::swap(G[j * n + c], G[p * n + c]);
                std::swap(dV[j], dV[p]);
                for (int k = j + 1; k < n; ++k) {
                    const double f = G[k * n + j] / G[j * n + j];
                    for (int c = j; c < n; ++c) G[k * n + c] -= f * G[j * n + c];
                    dV[k] -= f * dV[j];
                }
            }
            double big = 0;
            for (int k = n - 1; k >= 0; --k) {
                for (int c = k + 1; c < n; ++c) dV[k] -= G[k * n + c] * dV[c];
                dV[k] /= G[k * n + k];
                // Damped like any practical Newton on exponentials.
                dV[k] = std::max(-0.5, std::min(0.5, dV[k]));
                V[k] += dV[k];
                big = std::max(big, std::fabs(dV[k]));
            }
            if (big < 1e-13) break;
        }
        auto volt = [&](int a) { return a ? V[a - 1] : 0.0; };
        for (size_t c = 0; c < net.cs.size(); ++c) {
            const double vc = volt(net.cs[c].a) - volt(net.cs[c].b);
            xc[c] = -(2 * (2 * net.cs[c].v / T) * vc + xc[c]);
        }
        std::vector<double> y;
        for (const auto& o : net.outs) y.push_back(volt(o.a) - volt(o.b));
        return y;
    }
};

}  // namespace dkt
