#include "dk/steady.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "dk/kernels/kernels.hpp"

namespace dk {

namespace {

// Winding currents count in the step norm as volts across 100 ohms, so that
// neither kind of unknown hides the other.
constexpr double CUR_WEIGHT = 100.0;
// A node only capacitors and devices reach is held near its guess this
// weakly: at DC its charge, not the network, decides its voltage.
constexpr double G_HOLD = 1e-9;
constexpr double TOL = 1e-9;       // volts of the last Newton update
constexpr double STEP_MAX = 50.0;  // volts per update across any port or node

// The DC problem: unknowns y = [V(1..nn), winding currents], residual F(y) =
// the currents leaving each node, then each winding's voltage.
struct Problem {
    const Net& net;
    std::vector<Dev> devs;
    DevFn fn;
    int nn = 0, nw = 0, n = 0;
    Mat G;                  // linear part of dF/dy
    std::vector<double> c;  // constant part of F (inputs, holds)
    std::vector<double> iDev, jDev;

    Problem(const Net& nt, const std::vector<Dev>& ds, DevFn f) : net(nt), devs(ds), fn(f) {
        nn = net.nn;
        for (const Net::Cpl& cp : net.cpls) nw += static_cast<int>(cp.w.size());
        n = nn + nw;
        // At rest a hysteresis device sees no voltage and holds its flux.
        for (Dev& d : devs)
            if (d.dyn) d.vPrev = 0;
        iDev.assign(16, 0.0);
        jDev.assign(256, 0.0);
    }

    // Nodes without a resistive path to ground (through resistors, sources
    // and windings), found by union-find.
    std::vector<char> floating() const {
        std::vector<int> up(static_cast<std::size_t>(nn) + 1);
        std::iota(up.begin(), up.end(), 0);
        auto root = [&](int a) {
            while (up[a] != a) a = up[a] = up[up[a]];
            return a;
        };
        auto join = [&](int a, int b) { up[root(a)] = root(b); };
        for (const Net::R2& r : net.rs) join(r.a, r.b);
        for (const Net::Src& s : net.srcs) join(s.node, 0);
        for (const Net::Cpl& cp : net.cpls)
            for (const auto& [a, b] : cp.w) join(a, b);
        std::vector<char> fl(static_cast<std::size_t>(nn) + 1, 0);
        for (int k = 1; k <= nn; ++k) fl[k] = root(k) != root(0);
        return fl;
    }

    void setup(const std::vector<double>& u, const std::vector<double>& hold) {
        G = Mat(n, n);
        c.assign(static_cast<std::size_t>(n), 0.0);
        auto add = [&](int r, int col, double w) {
            if (r && col) G(r - 1, col - 1) += w;
        };
        auto stamp = [&](int a, int b, double y) {
            add(a, a, y);
            add(b, b, y);
            add(a, b, -y);
            add(b, a, -y);
        };
        auto in = [&](int k) { return k >= 0 && k < static_cast<int>(u.size()) ? u[k] : 0.0; };
        for (const Net::R2& r : net.rs) stamp(r.a, r.b, 1.0 / r.v);
        for (const Net::Src& s : net.srcs) {
            add(s.node, s.node, 1.0 / s.r);
            if (s.node) c[s.node - 1] -= in(s.in) / s.r;
        }
        for (const Net::Vccs& s : net.vccs) {
            add(s.a, s.c, s.g);
            add(s.a, s.d, -s.g);
            add(s.b, s.c, -s.g);
            add(s.b, s.d, s.g);
        }
        for (const Net::Isrc& s : net.isrcs) {
            if (s.a) c[s.a - 1] += s.g * in(s.in);
            if (s.b) c[s.b - 1] -= s.g * in(s.in);
        }
        int w = nn;
        for (const Net::Cpl& cp : net.cpls)
            for (const auto& [a, b] : cp.w) {
                if (a) {
                    G(a - 1, w) += 1;
                    G(w, a - 1) += 1;
                }
                if (b) {
                    G(b - 1, w) -= 1;
                    G(w, b - 1) -= 1;
                }
                ++w;
            }
        const std::vector<char> fl = floating();
        for (int k = 1; k <= nn; ++k)
            if (fl[k]) {
                G(k - 1, k - 1) += G_HOLD;
                c[k - 1] -= G_HOLD * (k < static_cast<int>(hold.size()) ? hold[k] : 0.0);
            }
    }

    double node(const std::vector<double>& y, int k) const { return k ? y[k - 1] : 0.0; }

    // F(y), and when J is given the Jacobian too.
    void eval(const std::vector<double>& y, std::vector<double>& F, Mat* J) {
        F = c;
        for (int r = 0; r < n; ++r) {
            double s = 0;
            const double* g = &G.data[static_cast<std::size_t>(r) * n];
            for (int k = 0; k < n; ++k) s += g[k] * y[k];
            F[r] += s;
        }
        if (J) *J = G;
        double v[16];
        for (const Dev& d : devs) {
            const int np = std::clamp(d.np, 0, 16);
            for (int q = 0; q < np; ++q) {
                const Net::Port& p = net.ports[d.port0 + q];
                v[q] = node(y, p.a) - node(y, p.b);
            }
            fn(d, v, iDev.data(), jDev.data());
            for (int q = 0; q < np; ++q) {
                const Net::Port& p = net.ports[d.port0 + q];
                if (p.a) F[p.a - 1] += iDev[q];
                if (p.b) F[p.b - 1] -= iDev[q];
                if (!J) continue;
                for (int l = 0; l < np; ++l) {
                    const double g = jDev[q * np + l];
                    if (g == 0.0) continue;
                    const Net::Port& o = net.ports[d.port0 + l];
                    auto put = [&](int r, int col, double w) {
                        if (r && col) (*J)(r - 1, col - 1) += w;
                    };
                    put(p.a, o.a, g);
                    put(p.b, o.b, g);
                    put(p.a, o.b, -g);
                    put(p.b, o.a, -g);
                }
            }
        }
    }

    // Largest voltage change d causes at a node or across a port.
    double swing(const std::vector<double>& d) const {
        double m = 0;
        for (int k = 0; k < nn; ++k) m = std::max(m, std::fabs(d[k]));
        for (const Net::Port& p : net.ports) m = std::max(m, std::fabs(node(d, p.a) - node(d, p.b)));
        return m;
    }

    double norm(const std::vector<double>& d) const {
        double m = 0;
        for (int k = 0; k < n; ++k) m = std::max(m, std::fabs(d[k]) * (k < nn ? 1.0 : CUR_WEIGHT));
        return m;
    }

    // Damped Newton from y: each update is capped in volts and must shrink the
    // next update as the current Jacobian predicts it (an affine-invariant
    // test that the wildly different conductances of the network cannot
    // fool). True with y at the solution.
    bool newton(std::vector<double>& y, int maxIter, int& iters) {
        Mat J;
        std::vector<double> F, Ft, d(static_cast<std::size_t>(n)), dt(static_cast<std::size_t>(n)), yt;
        std::vector<int> piv(static_cast<std::size_t>(n));
        for (int it = 0; it < maxIter; ++it) {
            eval(y, F, &J);
            if (!luAny(n, J.data.data(), piv.data())) return false;
            for (int k = 0; k < n; ++k) d[k] = -F[k];
            lusAny(n, J.data.data(), piv.data(), d.data());
            const double nd = norm(d);
            if (!std::isfinite(nd)) return false;
            ++iters;
            if (nd < TOL) {
                for (int k = 0; k < n; ++k) y[k] += d[k];
                return true;
            }
            double lam = std::min(1.0, STEP_MAX / std::max(swing(d), 1e-300));
            for (;;) {
                yt = y;
                for (int k = 0; k < n; ++k) yt[k] += lam * d[k];
                eval(yt, Ft, nullptr);
                for (int k = 0; k < n; ++k) dt[k] = -Ft[k];
                lusAny(n, J.data.data(), piv.data(), dt.data());
                const double nt = norm(dt);
                if (std::isfinite(nt) && nt <= (1.0 - lam / 4) * nd) break;
                lam *= 0.5;
                if (lam < 1e-6) return false;
            }
            y.swap(yt);
        }
        return false;
    }
};

}  // namespace

bool linkage(const Net& net, const std::vector<double>& iw, const Net::Port& p, double& flux) {
    struct Edge {
        int a, b;
        double lam;
    };
    std::vector<Edge> es;
    int w = 0;
    for (const Net::Cpl& cp : net.cpls) {
        const int m = static_cast<int>(cp.w.size());
        for (int j = 0; j < m; ++j) {
            double lam = 0;
            for (int k = 0; k < m; ++k) lam += cp.L(j, k) * iw[w + k];
            es.push_back({cp.w[j].first, cp.w[j].second, lam});
        }
        w += m;
    }
    // Breadth-first from p.a, carrying the linkage summed along the way.
    std::vector<double> at(static_cast<std::size_t>(net.nn) + 1, 0.0);
    std::vector<char> seen(static_cast<std::size_t>(net.nn) + 1, 0);
    std::vector<int> queue{p.a};
    seen[p.a] = 1;
    for (std::size_t q = 0; q < queue.size(); ++q) {
        const int k = queue[q];
        for (const Edge& e : es) {
            int to = -1;
            double s = 0;
            if (e.a == k) to = e.b, s = e.lam;
            if (e.b == k) to = e.a, s = -e.lam;
            if (to < 0 || seen[to]) continue;
            seen[to] = 1;
            at[to] = at[k] + s;
            queue.push_back(to);
        }
    }
    if (!seen[p.b]) return false;
    flux = at[p.b];
    return true;
}

namespace {

void holdFlux(Dev& d, double flux) {
    d.flux = flux;
    d.vPrev = 0;
    const int ns = std::clamp(d.ns, 0, 8);
    for (int q = 0; q < ns; ++q) d.s[q] = std::clamp(flux, -d.lim[q], d.lim[q]);
}

}  // namespace

Dc dcSolve(const Net& net, const std::vector<Dev>& devs, DevFn fn, const std::vector<double>& u,
           const std::vector<double>& guess) {
    Problem P(net, devs, fn);
    Dc out;
    std::vector<double> hold(static_cast<std::size_t>(P.nn) + 1, 0.0);
    for (int k = 1; k <= P.nn && k < static_cast<int>(guess.size()); ++k) hold[k] = guess[k];
    std::vector<double> y(static_cast<std::size_t>(P.n), 0.0);
    for (int k = 1; k <= P.nn; ++k) y[k - 1] = hold[k];

    P.setup(u, hold);
    bool ok = P.newton(y, 60, out.iters);
    if (!ok) {
        // Continuation: from every input at zero (where all is at rest at
        // 0 V) to the full inputs, shortening the stride where Newton fails.
        std::fill(y.begin(), y.end(), 0.0);
        std::vector<double> ys, us(u.size());
        double a = 0, h = 0.125;
        int guard = 0;
        while (a < 1 && h > 1e-5 && guard++ < 400) {
            const double next = std::min(1.0, a + h);
            for (std::size_t k = 0; k < u.size(); ++k) us[k] = next * u[k];
            P.setup(us, hold);
            ys = y;
            if (P.newton(ys, 30, out.iters)) {
                y.swap(ys);
                a = next;
                h = std::min(0.5, 2 * h);
            } else {
                h *= 0.25;
            }
        }
        ok = a >= 1;
    }
    if (!ok) return out;
    out.V.assign(static_cast<std::size_t>(P.nn) + 1, 0.0);
    for (int k = 1; k <= P.nn; ++k) out.V[k] = y[k - 1];
    out.iw.assign(y.begin() + P.nn, y.end());
    out.ok = true;
    return out;
}

void restAt(Runner& r, const Net& net, const Dc& dc) {
    const Sys& s = r.sys;
    const auto& V = dc.V;
    auto across = [&](int a, int b) { return V[a] - V[b]; };
    for (int c = 0; c < s.ncap && c < static_cast<int>(net.cs.size()); ++c) {
        const double vc = across(net.cs[c].a, net.cs[c].b);
        r.setBranch(c, -s.gc[c] * vc, vc);
    }
    for (int w = 0; s.ncap + w < s.nb && w < static_cast<int>(dc.iw.size()); ++w)
        r.setBranch(s.ncap + w, dc.iw[w], 0);
    std::vector<double> vPort(std::min(net.ports.size(), r.v.size()));
    for (std::size_t k = 0; k < vPort.size(); ++k) vPort[k] = across(net.ports[k].a, net.ports[k].b);
    r.placePorts(vPort);
    for (Dev& d : r.devs) {
        if (!d.dyn) continue;
        double flux = d.flux;
        linkage(net, dc.iw, net.ports[d.port0], flux);
        holdFlux(d, flux);
    }
    r.evalAt();
}

bool toRest(Runner& r, const Net& net, const std::vector<double>& u, const std::vector<double>& guess) {
    if (!r.sys.ok || !r.fn) return false;
    std::vector<Dev> devs = r.devs;
    Dc dc;
    std::vector<double> g = guess;
    // The held flux sets the magnetising current the solution carries, and
    // the solution's winding currents set the flux: a few passes agree.
    for (int pass = 0; pass < 4; ++pass) {
        dc = dcSolve(net, devs, r.fn, u, g);
        if (!dc.ok) return false;
        bool moved = false;
        for (Dev& d : devs) {
            if (!d.dyn) continue;
            double flux = d.flux;
            if (!linkage(net, dc.iw, net.ports[d.port0], flux)) continue;
            if (std::fabs(flux - d.flux) > 1e-12 + 1e-9 * std::fabs(flux)) moved = true;
            holdFlux(d, flux);
        }
        g = dc.V;
        if (!moved) break;
    }
    r.devs = devs;
    restAt(r, net, dc);
    return true;
}

void carry(const Runner& from, Runner& to) {
    const Sys &a = from.sys, &b = to.sys;
    if (a.nb != b.nb || a.nport != b.nport || a.ncap != b.ncap || a.gam.size() != b.gam.size()) return;
    const Runner::Held f = from.held();
    to.physical();
    Runner::Held h{to.xPhys, f.vb, f.v, f.vLast, f.i};
    // A capacitor's current and voltage are physical; its history current is
    // -(gc vb + i) after a committed sample, so it moves with gc. A winding's
    // is i + Gam vb, and moves with Gam.
    for (int c = 0; c < a.ncap; ++c) h.x[c] = f.x[c] + (a.gc[c] - b.gc[c]) * f.vb[c];
    for (std::size_t q = 0; q < a.gam.size(); ++q) {
        const int b0 = a.cplAt[q], w = a.gam[q].rows;
        for (int j = 0; j < w; ++j) {
            double s = 0;
            for (int k = 0; k < w; ++k) s += (b.gam[q](j, k) - a.gam[q](j, k)) * f.vb[b0 + k];
            h.x[b0 + j] = f.x[b0 + j] + s;
        }
    }
    // The predictor extrapolates over one sample; keep its slope per second.
    const double ratio = b.T / a.T;
    for (int k = 0; k < a.nport; ++k) h.vLast[k] = from.v[k] - (from.v[k] - from.vLast[k]) * ratio;
    to.resume(h);
    to.setJacobian(from.J);
    for (std::size_t k = 0; k < to.devs.size() && k < from.devs.size(); ++k) {
        Dev& d = to.devs[k];
        const Dev& e = from.devs[k];
        if (!d.dyn || !e.dyn) continue;
        d.flux = e.flux;
        d.vPrev = e.vPrev;
        std::copy(e.s, e.s + 8, d.s);
    }
}

}  // namespace dk
