// Bringing a core to its operating point. With constant supplies that is the
// network's DC solution, written straight into the state. With the rectified
// mains it is a periodic orbit: the DC solution for the supply held at its
// peak starts whole mains cycles at no more than 48 kHz, with the slow parts
// moved to where each cycle's average says they settle, so that they do not
// set the pace, until one cycle repeats the previous; the state is then
// carried to the core's own rate. There the orbit differs a little (faster
// edges are resolved, and the slow stages answer with their own time
// constants), so the cycles there are accelerated: each starts from the
// combination of the last few cycles' ends that best cancels their changes.
// A rate at which no dozen cycles are a whole number of samples has no
// repeating cycle: the cycles run at a nearby rate that has one, and the core
// then runs a little at its own.
#include <algorithm>
#include <cmath>

#include "dk/compiler.hpp"
#include "dk/kernels/kernels.hpp"
#include "dk/smallsig.hpp"
#include "dk/steady.hpp"
#include "krt/core.hpp"
#include "krt/rest.hpp"
#include "krt/tube.hpp"

namespace krt {

namespace {

constexpr double RATE_CAP = 48000;
constexpr double REPEAT_TOL = 1e-3;  // volts at every node, cycle to cycle
// The same at the core's own rate, where a cycle starts from a combination:
// the change over the cycle after it has been seen at up to 1.4 times this.
constexpr double MIXED_TOL = 0.5e-3;
constexpr double TIGHT_TOL = 1e-8;    // volts, the runner's tolerance in the last cycles
constexpr double TIGHT_BELOW = 0.05;  // volts of change per cycle from which it applies
constexpr double LOW_SECONDS = 1.5;   // cap on cycles at the capped rate, in seconds of mains
constexpr int STALL_CYCLES = 16;      // cycles without a smaller change that end the run
constexpr int HOST_CYCLES = 12;       // cap on cycles at the core's own rate
constexpr double ODD_SECONDS = 0.25;  // run at a rate where no cycle repeats, after the carry
constexpr int MIX_DEPTH = 4;          // cycle changes the host-rate combination looks back over
constexpr double SHIFT_BELOW = 2.0;   // volts of change per cycle below which the state may shift
constexpr int SHIFT_EVERY = 4;        // cycles between shifts

// Node voltages of a core's state, as dk::nodeVoltages gives them, through
// one compiled probe instead of a compilation per call.
struct NodeProbe {
    dk::Mat Zb, Zu, Zp;
    bool ok = false;

    explicit NodeProbe(const Core& c) {
        dk::Net probe = c.net;
        probe.outs.clear();
        for (int k = 1; k <= c.net.nn; ++k) probe.outs.push_back({k, 0});
        dk::Sys sys;
        dk::Branches br;
        dk::Mat Z;
        if (!dk::compileHead(probe, c.fs, sys, br, Z) || !dk::invert(Z)) return;
        dk::compileTail(probe, sys, br, Z);
        Zb = std::move(sys.Zob);
        Zu = std::move(sys.Zou);
        Zp = std::move(sys.Zop);
        ok = true;
    }

    void at(const Core& c, std::vector<double>& V) const {
        double u[NIN];
        c.inputsHeld(0.0, u);
        V.assign(static_cast<size_t>(c.net.nn) + 1, 0.0);
        if (!ok) return;
        const auto& r = c.runner;
        const std::vector<double> x = r.history();
        for (int k = 0; k < c.net.nn; ++k) {
            double s = 0;
            for (int j = 0; j < Zb.cols; ++j) s += Zb(k, j) * x[j];
            for (int j = 0; j < Zu.cols && j < NIN; ++j) s += Zu(k, j) * u[j];
            for (int j = 0; j < Zp.cols; ++j) s += Zp(k, j) * r.i[j];
            V[k + 1] = s;
        }
    }
};

double maxDiff(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) m = std::max(m, std::fabs(a[k] - b[k]));
    return m;
}

double mainsHz(const Core& c) { return c.setting.supply == 2 ? 60.0 : 50.0; }

// The fewest whole mains cycles that are a whole number of samples at fs
// (three at 16 kHz and 60 Hz), in samples; 0 when no dozen cycles are.
long wholeSteps(double fs, double f) {
    for (int k = 1; k <= 12; ++k) {
        const double steps = k * fs / f;
        if (std::fabs(steps - std::round(steps)) < 1e-6) return std::lround(steps);
    }
    return 0;
}

// The span compared: wholeSteps, else one cycle rounded.
long cycleSteps(const Core& c) {
    const long n = wholeSteps(c.fs, mainsHz(c));
    return n > 0 ? n : std::max(1L, std::lround(c.fs / mainsHz(c)));
}

// One mains cycle, returning the cycle averages of the state.
struct Average {
    std::vector<double> vb, x, v;
};

void runCycle(Core& c, long n, std::vector<double>& out, Average& a) {
    // Averaged every sample, the state runs in its own coordinates.
    c.runner.physical();
    const bool modal = c.runner.opt.modal;
    c.runner.opt.modal = false;
    const dk::Runner& r = c.runner;
    a.vb.assign(r.vb.size(), 0.0);
    a.x.assign(r.xPhys.size(), 0.0);
    a.v.assign(r.v.size(), 0.0);
    double u[NIN];
    out.resize(c.net.outs.size() + 1);
    for (long s = 0; s < n; ++s) {
        c.inputs(0.0, u);
        c.runner.step(u, out.data());
        for (size_t k = 0; k < r.vb.size(); ++k) a.vb[k] += r.vb[k];
        for (size_t k = 0; k < r.xPhys.size(); ++k) a.x[k] += r.xPhys[k];
        for (size_t k = 0; k < r.v.size(); ++k) a.v[k] += r.v[k];
    }
    for (auto* w : {&a.vb, &a.x, &a.v})
        for (double& e : *w) e /= static_cast<double>(n);
    c.runner.opt.modal = modal;
}

// Moves the slow parts of the circuit to where the cycle's average says they
// settle: with the reservoirs the rectifiers charge held at the voltages
// their averages tend to (reservoirV, per capacitor), the DC solution is the average the rest of the network tends
// to (exactly for its linear part), so the state is shifted by that solution less the average just seen.
bool shiftToAverage(Core& c, const Average& a, const std::vector<double>& reservoirV,
                    const std::vector<double>& guess) {
    dk::Runner& r = c.runner;
    dk::Net net = c.net;
    double u[NIN];
    c.inputsHeld(0.0, u);
    u[1] = u[2] = u[3] = 0;  // the rectifiers then block
    std::vector<double> uDc(u, u + NIN);
    std::vector<char> isRect(c.net.ports.size(), 0);
    for (const dk::Dev& d : r.devs) {
        if (d.type != DEV_RECT) continue;
        isRect[d.port0] = 1;
        const auto& p = c.net.ports[d.port0];
        // A reservoir is a rectifier's node with a capacitor to ground; the
        // capacitor's average voltage is the node's.
        for (int node : {p.a, p.b})
            for (size_t k = 0; k < c.net.cs.size(); ++k) {
                const auto& e = c.net.cs[k];
                if (!node || !((e.a == node && e.b == 0) || (e.b == node && e.a == 0))) continue;
                net.srcs.push_back({node, 1e-4, static_cast<int>(uDc.size())});
                uDc.push_back(e.a == node ? reservoirV[k] : -reservoirV[k]);
                break;
            }
    }
    const dk::Dc dc = dk::dcSolve(net, r.devs, r.fn, uDc, guess);
    if (!dc.ok) return false;
    const dk::Sys& s = r.sys;
    r.physical();
    for (int k = 0; k < s.ncap; ++k) {
        const auto& e = c.net.cs[k];
        r.setHistory(k, r.xPhys[k] - s.gc[k] * (dc.V[e.a] - dc.V[e.b] - a.vb[k]));
    }
    std::vector<double> dIw(dc.iw.size(), 0.0);
    for (int w = 0; s.ncap + w < s.nb && w < static_cast<int>(dc.iw.size()); ++w) {
        dIw[w] = dc.iw[w] - a.x[s.ncap + w];
        r.setHistory(s.ncap + w, r.xPhys[s.ncap + w] + dIw[w]);
    }
    // A core across the windings takes their change of linkage with them.
    for (dk::Dev& d : r.devs) {
        double dPhi = 0;
        if (!d.dyn || !dk::linkage(c.net, dIw, c.net.ports[d.port0], dPhi)) continue;
        d.flux += dPhi;
        for (int q = 0; q < std::clamp(d.ns, 0, 8); ++q) d.s[q] = std::clamp(d.s[q] + dPhi, -d.lim[q], d.lim[q]);
    }
    for (size_t k = 0; k < c.net.ports.size(); ++k) {
        // Rectifier ports swing through conduction; their average means little.
        if (isRect[k]) continue;
        const auto& p = c.net.ports[k];
        const double d = dc.V[p.a] - dc.V[p.b] - a.v[k];
        r.shiftPort(static_cast<int>(k), d);
    }
    return true;
}

// The runner at TIGHT_TOL once on() is called, every update verified by a
// new evaluation; its own options again when this goes.
struct Tight {
    dk::Runner& r;
    dk::Options own;
    explicit Tight(dk::Runner& rr) : r(rr), own(rr.opt) {}
    Tight(const Tight&) = delete;
    Tight& operator=(const Tight&) = delete;
    void on() {
        r.opt.tol = std::min(own.tol, TIGHT_TOL);
        r.opt.tolScale.clear();
        r.opt.finish.clear();
    }
    ~Tight() { r.opt = own; }
};

// Whole mains cycles at the capped rate until one repeats the previous within
// REPEAT_TOL at every node; while the cycles change little but the slow parts
// still creep, the state is shifted to where the cycle's average settles.
// False when cancelled or out of cycles.
bool cyclesToRest(Core& c, int maxCycles, const std::atomic<bool>* cancel, RestLog& log) {
    // The runner's own tolerance leaves millivolts of noise on the output
    // plates, whose impedance is high; a repeat within REPEAT_TOL needs less,
    // paid for only once the cycles come near it.
    Tight tight(c.runner);
    const long n = cycleSteps(c);
    const NodeProbe probe(c);
    std::vector<double> out, vStart, vEnd;
    Average avg;
    probe.at(c, vStart);
    bool plain = true;  // the state is where a plain cycle (or a DC solution) left it
    int sinceShift = 0;
    double best = HUGE_VAL;
    int bestAt = 0;
    std::vector<std::vector<double>> seen;  // capacitor averages of plain cycles since the last shift
    for (int k = 0; k < maxCycles; ++k) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return false;
        runCycle(c, n, out, avg);
        probe.at(c, vEnd);
        const double dv = maxDiff(vStart, vEnd);
        ++log.cappedCycles;
        log.change = dv;
        if (dv < TIGHT_BELOW) tight.on();
        if (plain && dv < REPEAT_TOL) return true;
        // Where a cycle has too few samples to time the rectifiers alike from
        // one cycle to the next (24 at 1.2 kHz), the change stops shrinking:
        // stop when it has not for a while.
        if (plain && dv < best) {
            best = dv;
            bestAt = k;
        }
        if (k - bestAt > STALL_CYCLES) return false;
        if (plain) seen.push_back(avg.vb);
        vStart.swap(vEnd);
        plain = true;
        ++sinceShift;
        if (dv < SHIFT_BELOW && sinceShift >= SHIFT_EVERY) {
            // The reservoirs relax geometrically from cycle to cycle; their
            // last three averages give the limit (Aitken).
            std::vector<double> pin = avg.vb;
            const size_t m = seen.size();
            for (size_t q = 0; m >= 3 && q < pin.size(); ++q) {
                const double d1 = seen[m - 2][q] - seen[m - 3][q], d2 = seen[m - 1][q] - seen[m - 2][q];
                const double ratio = d1 != 0 ? d2 / d1 : 0;
                if (ratio > 0 && ratio < 0.97) pin[q] = seen[m - 1][q] + d2 * ratio / (1 - ratio);
            }
            if (shiftToAverage(c, avg, pin, vStart)) plain = false;
            sinceShift = 0;
            seen.clear();
            probe.at(c, vStart);
        }
    }
    return false;
}

// The running state of a core at a cycle boundary, with its node voltages.
struct Snap {
    dk::Runner::Held held;
    std::vector<double> dyn, V;
};

void take(const Core& c, const NodeProbe& probe, Snap& s) {
    const dk::Runner& r = c.runner;
    s.held = r.held();
    s.dyn.clear();
    for (const dk::Dev& d : r.devs) {
        if (!d.dyn) continue;
        s.dyn.push_back(d.flux);
        s.dyn.push_back(d.vPrev);
        s.dyn.insert(s.dyn.end(), d.s, d.s + 8);
    }
    probe.at(c, s.V);
}

void put(Core& c, const Snap& s) {
    dk::Runner& r = c.runner;
    r.resume(s.held);
    size_t at = 0;
    for (dk::Dev& d : r.devs) {
        if (!d.dyn) continue;
        d.flux = s.dyn[at];
        d.vPrev = s.dyn[at + 1];
        for (int q = 0; q < 8; ++q) d.s[q] = std::clamp(s.dyn[at + 2 + q], -d.lim[q], d.lim[q]);
        at += 10;
    }
}

// a += w (b - e), every part of the state alike.
void addScaled(Snap& a, double w, const Snap& b, const Snap& e) {
    auto one = [w](std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z) {
        for (size_t k = 0; k < x.size() && k < y.size() && k < z.size(); ++k) x[k] += w * (y[k] - z[k]);
    };
    one(a.held.x, b.held.x, e.held.x);
    one(a.held.vb, b.held.vb, e.held.vb);
    one(a.held.v, b.held.v, e.held.v);
    one(a.held.vLast, b.held.vLast, e.held.vLast);
    one(a.held.i, b.held.i, e.held.i);
    one(a.dyn, b.dyn, e.dyn);
    one(a.V, b.V, e.V);
}

// Whole mains cycles at the core's own rate until one repeats the previous
// within MIXED_TOL at every node. Plain cycles would relax the slow stages
// at their own pace (some 25 cycles at 768 kHz), so each cycle starts from
// an affine combination of the last cycles' ends, the one whose changes
// cancel best in the least-squares sense (Anderson mixing). The cycle map is
// nearly linear this close to the orbit, and the state the runner carries
// (histories, port voltages and currents, the core's stops) depends on the
// orbit smoothly, so the combined state is a consistent one to first order
// and its node voltages are the same combination of theirs. False when
// cancelled or out of cycles.
bool hostCycles(Core& c, int maxCycles, const std::atomic<bool>* cancel, RestLog& log) {
    dk::Runner& r = c.runner;
    const long n = cycleSteps(c);
    const NodeProbe probe(c);
    std::vector<double> out(c.net.outs.size() + 1);
    Snap start, end;
    // The runner's own tolerance leaves millivolts of noise on the output
    // plates (see cyclesToRest), which the mixing would chase: these cycles
    // start close enough to pay for the tight one throughout.
    Tight tight(c.runner);
    tight.on();
    take(c, probe, start);
    std::vector<Snap> ends;                  // the last MIX_DEPTH + 1, oldest first
    std::vector<std::vector<double>> moves;  // and their cycles' changes of node voltage
    std::vector<double> A, b;
    double best = HUGE_VAL;
    bool rested = false;
    for (int k = 0; k < maxCycles && !rested; ++k) {
        if (cancel && cancel->load(std::memory_order_relaxed)) break;
        double u[NIN];
        for (long s = 0; s < n; ++s) {
            c.inputs(0.0, u);
            r.step(u, out.data());
        }
        take(c, probe, end);
        std::vector<double> f(end.V.size());
        double dv = 0;
        for (size_t q = 0; q < f.size(); ++q) {
            f[q] = end.V[q] - start.V[q];
            dv = std::max(dv, std::fabs(f[q]));
        }
        ++log.hostCycles;
        log.change = dv;
        rested = dv < MIXED_TOL;
        if (rested) break;
        // A combination that made things worse came from a history that no
        // longer describes the map: start it afresh from here.
        if (dv > 2 * best) {
            ends.clear();
            moves.clear();
        }
        best = std::min(best, dv);
        ends.push_back(end);
        moves.push_back(std::move(f));
        if (static_cast<int>(ends.size()) > MIX_DEPTH + 1) {
            ends.erase(ends.begin());
            moves.erase(moves.begin());
        }
        start = end;
        const int m = static_cast<int>(ends.size()) - 1;
        if (m < 1) continue;
        // min |f_m - sum g_j (f_(j+1) - f_j)| by its normal equations,
        // regularised a little against differences that nearly repeat.
        A.assign(static_cast<size_t>(m) * m, 0.0);
        b.assign(static_cast<size_t>(m), 0.0);
        const size_t nv = moves[m].size();
        double trace = 0;
        for (int p = 0; p < m; ++p) {
            for (int q = 0; q <= p; ++q) {
                double s = 0;
                for (size_t j = 0; j < nv; ++j)
                    s += (moves[p + 1][j] - moves[p][j]) * (moves[q + 1][j] - moves[q][j]);
                A[p * m + q] = A[q * m + p] = s;
            }
            trace += A[p * m + p];
            double s = 0;
            for (size_t j = 0; j < nv; ++j) s += (moves[p + 1][j] - moves[p][j]) * moves[m][j];
            b[p] = s;
        }
        for (int p = 0; p < m; ++p) A[p * m + p] += 1e-12 * trace;
        if (!dk::solveAny(m, A.data(), b.data())) continue;
        for (int p = 0; p < m; ++p) addScaled(start, -b[p], ends[p + 1], ends[p]);
        put(c, start);
    }
    return rested;
}

}  // namespace

bool Core::settleToRest(const std::atomic<bool>* cancel) { return toRest(*this, cancel, nullptr); }

bool toRest(Core& c, const std::atomic<bool>* cancel, RestLog* log) {
    RestLog scratch;
    RestLog& lg = log ? *log : scratch;
    lg = RestLog();
    const bool mains = !c.setting.preampOnly && c.setting.supply > 0;
    double u[NIN];
    c.inputsHeld(0.0, u);
    c.runner.physical();  // the guess and the check of a past run below read x and vb
    const std::vector<double> guess =
        dk::nodeVoltages(c.net, c.fs, c.runner.xPhys, std::vector<double>(u, u + NIN), c.runner.i);
    if (mains) {
        // The rectifiers' reservoirs at DC hold the peak of the mains.
        u[1] = c.parts.vHv;
        u[2] = c.parts.vScr;
        u[3] = -c.parts.vNegAc;
    }
    const std::vector<double> uDc(u, u + NIN);
    if (!mains) {
        if (dk::toRest(c.runner, c.net, uDc, guess)) return true;
        // Not expected for any network krt::build makes; run it instead.
        c.settle(1.5, cancel);
        return false;
    }

    // The cycles run at no more than RATE_CAP, on a copy compiled there, and
    // at a rate where some cycles are a whole number of samples: elsewhere
    // the samples fall at another phase every cycle and no cycle repeats.
    const double f = mainsHz(c);
    double low = c.fs > RATE_CAP ? c.fs / std::ceil(c.fs / RATE_CAP) : c.fs;
    if (wholeSteps(low, f) == 0) low = f * std::max(1.0, std::floor(low / f));
    Core lc;
    Core* at = &c;
    if (low < c.fs) {
        lc.extraOuts = c.extraOuts;
        lc.init(low, c.parts, c.setting);
        at = &lc;
    }
    // A state that has run before (a builder's copy of a settled prototype)
    // and is still near its orbit carries on from there; anything else
    // starts from the DC solution.
    const bool ran = std::any_of(c.runner.vb.begin(), c.runner.vb.end(), [](double e) { return e != 0; });
    bool near = false;
    if (ran) {
        if (at != &c) {
            dk::carry(c.runner, lc.runner);
            lc.mainsPhase = c.mainsPhase;
        }
        std::vector<double> v0, v1, out;
        const NodeProbe probe(*at);
        probe.at(*at, v0);
        Average avg;
        runCycle(*at, cycleSteps(*at), out, avg);
        probe.at(*at, v1);
        near = maxDiff(v0, v1) < SHIFT_BELOW;
    }
    if (!near && !dk::toRest(at->runner, at->net, uDc, guess)) at->settle(1.5, cancel);
    const bool ok = cyclesToRest(*at, static_cast<int>(LOW_SECONDS * 60), cancel, lg);
    if (at == &c) return ok;
    if (cancel && cancel->load(std::memory_order_relaxed)) return false;
    dk::carry(lc.runner, c.runner);
    c.mainsPhase = lc.mainsPhase;
    if (wholeSteps(c.fs, f) > 0) return hostCycles(c, HOST_CYCLES, cancel, lg) && ok;
    // Without a repeating cycle, the parts the other rate left off settle
    // for a while and the state is taken as it stands.
    c.settle(ODD_SECONDS, cancel);
    return false;
}

}  // namespace krt
