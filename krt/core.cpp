#include "krt/core.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "dk/smallsig.hpp"
#include "krt/solve.hpp"
#include "krt/tube.hpp"

namespace krt {

namespace {

struct NodeV {
    const char* name;
    double v;
};

// Operating-point estimates the network starts from before it settles. The
// simple-supply table is rough (a few nodes are off by 10-16 V); the
// schematic-supply one is within 1-2 % of the settled values.
constexpr NodeV OP_SIMPLE[] = {
    {"B1", 660},  {"hv", 661},  {"B380", 346}, {"B365", 330}, {"SCR", 345}, {"Bd", 340},   {"A1", 235},
    {"K1", 1.5},  {"A2", 240},  {"K2", 1.6},   {"Kt2", 0.8},  {"A3", 240},  {"K3", 2.3},   {"Kt3", 1.4},
    {"mc", 2.3},  {"K4", 100},  {"Kt4", 98},   {"G4", 98},    {"pa", 200},  {"pk", 1.7},   {"F", 0.3},
    {"pb", 250},  {"kb", 95},   {"kt", 94},    {"gb", 94},    {"dpA", 180}, {"dpB", 180},  {"dkA", 7},
    {"dkB", 7},   {"dnA", -61}, {"dnB", -61},  {"fgA", -61},  {"fgB", -61}, {"fkA", -40},  {"fkB", -40},
    {"gA", -40},  {"gB", -40},  {"bwA", -61},  {"bwB", -61},  {"aA", 659},  {"aB", 659},   {"aAw", 659},
    {"aBw", 659}, {"sA", 345},  {"sB", 345},   {"kA", 0.8},   {"kB", 0.8},  {"NEG", -180}, {"Bp", 345},
};

constexpr NodeV OP_SCHEMATIC[] = {
    {"A1", 226},      {"A2", 230.29},   {"A3", 230.56},   {"B1", 660.76},  {"B343", 348.15}, {"B345", 397.09},
    {"B365", 328.93}, {"B380", 345.18}, {"B470", 537.32}, {"Bd", 342.66},  {"G2", 1.77},     {"G3", 2.59},
    {"G4", 110.84},   {"K1", 1.75},     {"K2", 3.54},     {"K3", 4.35},    {"K4", 113.21},   {"Kt2", 1.77},
    {"Kt3", 2.59},    {"Kt4", 110.84},  {"NEG", -180},    {"SCR", 345.18}, {"aA", 659.4},    {"aAw", 660.76},
    {"aB", 659.4},    {"aBw", 660.76},  {"bbA", -51.43},  {"bbB", -51.43}, {"btA", -89.25},  {"btB", -89.25},
    {"bwA", -59.19},  {"bwB", -59.19},  {"dkA", 6.65},    {"dkB", 6.65},   {"dnA", -59.19},  {"dnB", -59.19},
    {"dpA", 155.27},  {"dpB", 155.27},  {"fgA", -59.19},  {"fgB", -59.19}, {"fkA", -39.97},  {"fkB", -39.97},
    {"gA", -39.97},   {"gB", -39.97},   {"gb", 102.24},   {"kb", 103.47},  {"kt", 102.24},   {"pa", 249.1},
    {"pb", 294.85},   {"pk", 1.8},      {"sA", 345.14},   {"sB", 345.14},
};

static_assert(std::size(OP_SIMPLE) == 49);
static_assert(std::size(OP_SCHEMATIC) == 52);

constexpr double TWO_PI = 6.283185307179586;

// The runner's groups. Clipped hard, each of the preamp's gain stages loads
// the one before it with its grid current; solved one by one, the stages
// hand that loading back and forth for sweeps on end. In front of the power
// stage they are therefore solved as one six-port group. The preamp alone
// (the signal tap) is cheaper at rest with a two-port group per stage.
std::vector<int> solveGroups(const std::vector<int>& stage, bool preampOnly) {
    if (preampOnly) return stage;
    std::vector<int> g(stage.size());
    for (std::size_t k = 0; k < stage.size(); ++k) g[k] = stage[k] <= 2 ? 0 : 1;
    return g;
}

}  // namespace

void Core::init(double sampleRate, const Parts& p, const Setting& s) {
    fs = sampleRate;
    parts = p;
    runner = dk::Runner();
    runner.opt = solveOptions(s.preampOnly, fs);
    runner.lim = devLim;
    apply(s);

    std::vector<double> V(static_cast<size_t>(net.nn) + 1, 0.0);
    auto fill = [&](const auto& table) {
        for (const NodeV& e : table) {
            auto it = net.nodes.find(e.name);
            if (it != net.nodes.end()) V[it->second] = e.v;
        }
    };
    if (setting.supply > 0)
        fill(OP_SCHEMATIC);
    else
        fill(OP_SIMPLE);
    seed(V);
}

void Core::seed(const std::vector<double>& V) {
    const auto& gc = runner.sys.gc;
    for (size_t c = 0; c < net.cs.size() && c < gc.size(); ++c) {
        const auto& e = net.cs[c];
        runner.setHistory(static_cast<int>(c), -gc[c] * (V[e.a] - V[e.b]));
    }
    std::vector<double> vPort(net.ports.size());
    for (size_t k = 0; k < net.ports.size(); ++k) vPort[k] = V[net.ports[k].a] - V[net.ports[k].b];
    runner.placePorts(vPort);
}

int topoKey(const Setting& s) { return (s.ultraLo ? 1 : 0) + (s.jack15 != 0 ? 2 : 0) + (s.tap2 == 1 ? 4 : 0); }

namespace {

// Networks alike but for their resistors and outputs, with as many outputs,
// the same node names and no controlled sources.
bool sameFrame(const dk::Net& a, const dk::Net& b) {
    return a.nodes == b.nodes && a.outs.size() == b.outs.size() && a.vccs.empty() && b.vccs.empty() &&
           a.isrcs.empty() && b.isrcs.empty() && dk::Compiler::sameFrame(a, b);
}

}  // namespace

void Core::prepareVariants() {
    variants.assign(8, Variant());
    const int cur = topoKey(setting);
    std::vector<dk::Net> nets(8);
    for (int k = 0; k < 8; ++k) {
        Variant& var = variants[k];
        if (k == cur) {
            var.ok = true;
            var.tuned = built.tuned;
        } else {
            Setting v = setting;
            v.ultraLo = (k & 1) != 0;
            v.jack15 = (k >> 1) & 1;
            v.tap2 = (k >> 2) & 1;
            Built b = build(parts, v, extraOuts);
            if (!sameFrame(b.net, net) || b.devs.size() != runner.devs.size()) continue;
            var.ok = true;
            var.tuned = b.tuned;
            nets[k] = std::move(b.net);
        }
        const dk::Net& nk = k == cur ? net : nets[k];
        var.outs = nk.outs;
        var.tunedRs = tunedResistors(var.tuned);
        // Positions that build the same network share the first one's slot.
        var.shape = k;
        for (int j = 0; j < k && var.shape == k; ++j)
            if (variants[j].ok && variants[j].shape == j && dk::Compiler::samePairs(j == cur ? net : nets[j], nk))
                var.shape = j;
    }
    // The slot of the network in use stays empty: its lists are net's and the compiler's.
    for (int k = 0; k < 8; ++k) {
        Variant& var = variants[k];
        if (!var.ok || var.shape != k || var.shape == variants[cur].shape) continue;
        var.rs = nets[k].rs;
        var.lastRs = nets[k].rs;
    }
}

bool Core::retune(const Setting& s) {
    if (tunedRs.empty() || !runner.sys.ok || compiler.fs != fs || extraOuts != builtOuts ||
        s.supply != setting.supply || s.balOut != setting.balOut || s.preampOnly != setting.preampOnly ||
        variants.size() != 8)
        return false;
    const Variant& want = variants[topoKey(s)];
    if (!want.ok) return false;
    const int from = variants[topoKey(setting)].shape, to = want.shape;
    if (from == to) {
        krt::retune(parts, s, built.tuned, net, runner.devs);
        if (!compiler.recompile(net, tunedRs, runner.sys)) return false;
    } else {
        // The lists change places: the new network's move into use, the old
        // ones into its slot.
        Variant& vf = variants[from];
        Variant& vt = variants[to];
        std::swap(net.rs, vt.rs);
        std::swap(vt.rs, vf.rs);
        std::swap(compiler.last.rs, vt.lastRs);
        std::swap(vt.lastRs, vf.lastRs);
        net.outs = vt.outs;
        built.tuned = vt.tuned;
        tunedRs = vt.tunedRs;
        krt::retune(parts, s, built.tuned, net, runner.devs);
        if (!compiler.recompileAll(net, runner.sys)) {
            // Its copy of the network is now of neither topology.
            compiler.valid = false;
            return false;
        }
    }
    setting = s;
    runner.refresh();
    return true;
}

void Core::apply(const Setting& s) {
    if (retune(s)) return;
    setting = s;
    Built b = build(parts, setting, extraOuts);
    net = std::move(b.net);

    // The transformer core's magnetic state survives a re-application.
    const auto& old = runner.devs;
    for (size_t i = 0; i < b.devs.size() && i < old.size(); ++i) {
        dk::Dev& d = b.devs[i];
        if (d.dyn && old[i].dyn) {
            d.flux = old[i].flux;
            d.vPrev = old[i].vPrev;
            for (int k = 0; k < 8; ++k) d.s[k] = old[i].s[k];
        }
    }
    runner.devs = std::move(b.devs);
    runner.groupOf = solveGroups(b.stage, setting.preampOnly);
    runner.fn = devFn;
    runner.batch = devBatch;
    built = std::move(b);
    built.net = dk::Net();
    built.devs.clear();

    runner.set(compiler.compile(net, fs));
    // Above the knee a 6550's plate current barely follows its plate voltage,
    // and the plates swing hundreds of volts: their finish may be wider.
    if (!setting.preampOnly && !runner.opt.finish.empty()) {
        runner.opt.finishAt.assign(static_cast<std::size_t>(runner.sys.nport), 0.0);
        for (int p : {built.p6550A, built.p6550B}) runner.opt.finishAt[static_cast<std::size_t>(p) + 2] = 1.0;
    } else {
        runner.opt.finishAt.clear();
    }
    builtOuts = extraOuts;
    tunedRs = tunedResistors(built.tuned);
    compiler.prepare(runner.sys);
    prepareVariants();
}

void Core::modalize() {
    if (runner.sys.ok && !runner.sys.modal && runner.sys.modalize()) runner.refresh();
}

void Core::takeModal(const Core& from) {
    if (runner.sys.takeModal(from.runner.sys)) runner.refresh();
}

void Core::inputsHeld(double x, double* u) const {
    if (setting.preampOnly) {
        u[0] = x;
        u[1] = u[2] = u[3] = u[4] = u[5] = 0;
        u[6] = parts.vBpPre;
        return;
    }
    u[0] = x;
    u[1] = parts.vB1;
    u[2] = parts.vB380;
    u[3] = parts.vNeg;
    u[4] = parts.vBias;
    u[5] = parts.vBias;
    u[6] = parts.vBp;
    if (setting.supply > 0) {
        double s = std::fabs(std::sin(TWO_PI * mainsPhase));
        u[1] = parts.vHv * s;
        u[2] = parts.vScr * s;
        u[3] = -parts.vNegAc * s;
    }
}

void Core::inputs(double x, double* u) {
    if (!setting.preampOnly && setting.supply > 0) {
        mainsPhase += (setting.supply == 2 ? 60.0 : 50.0) / fs;
        if (mainsPhase >= 1) mainsPhase -= 1;
    }
    inputsHeld(x, u);
}

void Core::settle(double seconds, const std::atomic<bool>* cancel) {
    long n = static_cast<long>(seconds * fs);
    if (n < 1) return;
    std::vector<double> out(net.outs.size() + 1);
    double u[NIN];
    for (long i = 0; i < n; ++i) {
        if (cancel && i % 2048 == 0 && cancel->load(std::memory_order_relaxed)) return;
        inputs(0.0, u);
        runner.step(u, out.data());
    }
}

std::complex<double> Core::response(double f) const {
    std::vector<std::vector<double>> jac;
    std::vector<std::pair<int, int>> blocks;
    jac.reserve(runner.devs.size());
    blocks.reserve(runner.devs.size());
    for (const dk::Dev& d : runner.devs) {
        std::vector<double> m(static_cast<size_t>(d.np) * d.np);
        for (int r = 0; r < d.np; ++r)
            for (int c = 0; c < d.np; ++c) m[r * d.np + c] = runner.J[(d.port0 + r) * dk::kJacStride + c];
        jac.push_back(std::move(m));
        blocks.emplace_back(d.port0, d.np);
    }
    const char* outName = setting.preampOnly ? "PO" : (setting.tap2 == 1 ? "s2" : "s4");
    int outNode = net.nodes.at(outName);
    std::complex<double> H = dk::acResponse(net, jac, blocks, f, 0, outNode, 0);
    if (setting.preampOnly) {
        H *= tapGain;
        if (setting.tap2 == 1) H *= 0.7071067811865476;
    }
    if (speaker) H *= filter.response(f);
    return H;
}

double Core::meter(int k) const {
    const int ports[6] = {built.pV1B, built.pV1A, built.pV2B, built.pAmpV1A, built.p6550A, built.p6550B};
    return runner.v[ports[k]];
}

std::vector<double> mapByName(const dk::Net& to, const dk::Net& from, const std::vector<double>& vFrom) {
    std::vector<double> V(static_cast<size_t>(to.nn) + 1, 0.0);
    for (const auto& [name, idx] : to.nodes) {
        auto it = from.nodes.find(name);
        if (it != from.nodes.end()) V[idx] = vFrom[it->second];
    }
    return V;
}

}  // namespace krt
