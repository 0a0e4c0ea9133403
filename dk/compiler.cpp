#include "dk/compiler.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "dk/kernels/kernels.hpp"

namespace dk {

namespace {

// Adds y between nodes a and b (node indices; ground 0 has no row).
void stamp(Mat& G, int a, int b, double y) {
    if (a) G(a - 1, a - 1) += y;
    if (b) G(b - 1, b - 1) += y;
    if (a && b) {
        G(a - 1, b - 1) -= y;
        G(b - 1, a - 1) -= y;
    }
}

// Adds w at (r, c) of the nodal matrix unless either node is ground.
void add(Mat& G, int r, int c, double w) {
    if (r && c) G(r - 1, c - 1) += w;
}

}  // namespace

namespace {

// Sizes m to r x c, all zeros; keeps the storage when it is large enough.
void shape(Mat& m, int r, int c) {
    m.rows = r;
    m.cols = c;
    m.data.assign(static_cast<std::size_t>(r) * static_cast<std::size_t>(c), 0.0);
}

// Sizes m to r x c without clearing it, for matrices written in full.
void resize(Mat& m, int r, int c) {
    if (m.rows == r && m.cols == c) return;
    shape(m, r, c);
}

// The nodal matrix from the net and the companion conductances in sys (gc
// and gam), stamped in element order.
void stampNodal(const Net& net, const Sys& sys, Mat& G) {
    const int n = net.nn;
    shape(G, n, n);
    for (const Net::R2& r : net.rs) stamp(G, r.a, r.b, 1.0 / r.v);
    for (const Net::Src& s : net.srcs) add(G, s.node, s.node, 1.0 / s.r);
    for (const Net::Vccs& s : net.vccs) {
        add(G, s.a, s.c, s.g);
        add(G, s.a, s.d, -s.g);
        add(G, s.b, s.c, -s.g);
        add(G, s.b, s.d, s.g);
    }
    for (std::size_t c = 0; c < net.cs.size(); ++c) stamp(G, net.cs[c].a, net.cs[c].b, sys.gc[c]);
    for (std::size_t q = 0; q < net.cpls.size(); ++q) {
        const Net::Cpl& cp = net.cpls[q];
        const Mat& gam = sys.gam[q];
        const int w = static_cast<int>(cp.w.size());
        for (int j = 0; j < w; ++j) {
            for (int k = 0; k < w; ++k) {
                const double g = gam(j, k);
                const auto [aj, bj] = cp.w[j];
                const auto [ak, bk] = cp.w[k];
                add(G, aj, ak, g);
                add(G, bj, bk, g);
                add(G, aj, bk, -g);
                add(G, bj, ak, -g);
            }
        }
    }
    for (int k = 0; k < n; ++k)
        if (G(k, k) == 0.0) G(k, k) = 1e-12;
}

}  // namespace

bool compileHead(const Net& net, double fs, Sys& sys, Branches& br, Mat& G) {
    sys.nn = net.nn;
    sys.nport = static_cast<int>(net.ports.size());
    sys.nout = static_cast<int>(net.outs.size());
    sys.ncap = static_cast<int>(net.cs.size());
    sys.T = 1.0 / fs;
    for (const Net::Src& s : net.srcs) sys.nin = std::max(sys.nin, s.in + 1);
    for (const Net::Isrc& s : net.isrcs) sys.nin = std::max(sys.nin, s.in + 1);

    br.clear();
    for (const Net::R2& c : net.cs) br.emplace_back(c.a, c.b);
    for (const Net::Cpl& cp : net.cpls) {
        sys.cplAt.push_back(static_cast<int>(br.size()));
        for (const auto& w : cp.w) br.push_back(w);
    }
    sys.nb = static_cast<int>(br.size());

    for (const Net::R2& c : net.cs) sys.gc.push_back(2.0 * c.v / sys.T);
    bool ok = true;
    for (const Net::Cpl& cp : net.cpls) {
        Mat gam = cp.L;
        if (!invert(gam)) {
            // An uninvertible winding set would stamp garbage; the caller
            // gets the failure instead.
            ok = false;
            gam = Mat(cp.L.rows, cp.L.rows);
        }
        for (double& e : gam.data) e *= sys.T / 2.0;
        sys.gam.push_back(std::move(gam));
    }
    stampNodal(net, sys, G);
    return ok;
}

namespace {

using Pairs = std::vector<std::pair<int, int>>;

// Z with a zero row and column in front, so that ground (node 0) reads 0 and
// the pair forms below need no branches. Adding or subtracting those zeros
// leaves every sum as skipping them would: a sum started at +0 never turns -0.
void pad(const Mat& Z, Mat& P) {
    const int n = Z.rows;
    resize(P, n + 1, n + 1);  // row and column 0 stay zero
    for (int r = 0; r < n; ++r) {
        const double* src = Z.data.data() + static_cast<std::size_t>(r) * Z.cols;
        std::copy(src, src + n, &P(r + 1, 1));
    }
}

// Sys::finish's stacking done while the rows are computed, into the existing
// storage of one sparse map: each row's parts side by side, keeping every
// entry that is not exactly 0 (a NaN is kept). Every entry is written and
// the kept ones advance the end, which avoids a branch per entry; the storage
// is first grown to hold them all, within the capacity prepare reserved.
struct Stacker {
    Sys::Csr* s = nullptr;
    int* cp = nullptr;
    double* vp = nullptr;
    std::size_t e = 0;
    int r = 0;

    void begin(Sys::Csr& csr, int rows, int ncols) {
        s = &csr;
        const std::size_t most = static_cast<std::size_t>(rows) * static_cast<std::size_t>(ncols);
        csr.col.resize(most);
        csr.val.resize(most);
        csr.rowPtr.resize(static_cast<std::size_t>(rows) + 1);
        csr.rowPtr[0] = 0;
        csr.dd.clear();
        csr.dense = false;
        csr.ncols = ncols;
        cp = csr.col.data();
        vp = csr.val.data();
        e = 0;
        r = 0;
    }
    void put(const double* row, int n, int offset) {
        for (int c = 0; c < n; ++c) {
            const double v = row[c];
            cp[e] = offset + c;
            vp[e] = v;
            e += v != 0.0 ? 1 : 0;
        }
    }
    void endRow() { s->rowPtr[++r] = static_cast<int>(e); }
    void end() {
        s->col.resize(e);
        s->val.resize(e);
    }
};

// One row of a family's three maps onto the stacks given (see fillRows).
void stackRow(Stacker* first, Stacker* second, const double* ob, int nb, const double* ou, int ni,
              const double* op, int np) {
    if (first) {
        first->put(ob, nb, 0);
        first->put(ou, ni, nb);
        if (!second) first->put(op, np, nb + ni);
        first->endRow();
    }
    if (second) {
        second->put(op, np, 0);
        second->endRow();
    }
}

// Fills the three maps of one row family: -E'ZE_b, E'ZW, -E'ZE_p, where P is
// Z padded and ZW has a zero row in front. When given, first stacks each row
// of the first two maps, and of the third too unless second takes that.
void fillRows(const Pairs& rows, const Pairs& br, const Pairs& pt, const Mat& P, const Mat& ZW, int ni, Mat& toB,
              Mat& toU, Mat& toP, Stacker* first = nullptr, Stacker* second = nullptr) {
    const int nr = static_cast<int>(rows.size());
    resize(toB, nr, static_cast<int>(br.size()));
    resize(toU, nr, ni);
    resize(toP, nr, static_cast<int>(pt.size()));
    // e_ab' Z e_cd, summed in the order a-c, a-d, b-c, b-d.
    auto form = [](const double* ra, const double* rb, int c, int d) {
        return (((0.0 + ra[c]) - ra[d]) - rb[c]) + rb[d];
    };
    const int nb = toB.cols, np = toP.cols;
    for (int r = 0; r < nr; ++r) {
        const auto [a, b] = rows[r];
        const double* ra = P.data.data() + static_cast<std::size_t>(a) * P.cols;
        const double* rb = P.data.data() + static_cast<std::size_t>(b) * P.cols;
        double* ob = toB.data.data() + static_cast<std::size_t>(r) * nb;
        double* ou = toU.data.data() + static_cast<std::size_t>(r) * ni;
        double* op = toP.data.data() + static_cast<std::size_t>(r) * np;
        for (int c = 0; c < nb; ++c) ob[c] = -form(ra, rb, br[c].first, br[c].second);
        for (int j = 0; j < ni; ++j) ou[j] = (0.0 + ZW(a, j)) - ZW(b, j);
        for (int c = 0; c < np; ++c) op[c] = -form(ra, rb, pt[c].first, pt[c].second);
        stackRow(first, second, ob, nb, ou, ni, op, np);
    }
}

// The port and output node pairs.
void pairsOf(const Net& net, Pairs& pt, Pairs& ot) {
    pt.resize(net.ports.size());
    ot.resize(net.outs.size());
    for (std::size_t k = 0; k < pt.size(); ++k) pt[k] = {net.ports[k].a, net.ports[k].b};
    for (std::size_t k = 0; k < ot.size(); ++k) ot[k] = {net.outs[k].a, net.outs[k].b};
}

// Z W: the node voltages per unit of each input, below a zero row for ground;
// the port and output pairs; Z padded into P.
void prepareRows(const Net& net, const Sys& sys, const Mat& Z, Mat& P, Mat& ZW, Pairs& pt, Pairs& ot) {
    const int n = net.nn;
    const int ni = sys.nin;
    shape(ZW, n + 1, ni);
    auto inject = [&](int node, int in, double w) {
        if (!node) return;
        for (int r = 0; r < n; ++r) ZW(r + 1, in) += Z(r, node - 1) * w;
    };
    for (const Net::Src& s : net.srcs) inject(s.node, s.in, 1.0 / s.r);
    for (const Net::Isrc& s : net.isrcs) {
        inject(s.a, s.in, -s.g);
        inject(s.b, s.in, s.g);
    }
    pairsOf(net, pt, ot);
    pad(Z, P);
}

// The nine maps of sys from Z = G^-1, with P, ZW, pt and ot as work storage.
void fillMaps(const Net& net, Sys& sys, const Branches& br, const Mat& Z, Mat& P, Mat& ZW, Pairs& pt, Pairs& ot) {
    prepareRows(net, sys, Z, P, ZW, pt, ot);
    const int ni = sys.nin;
    fillRows(br, br, pt, P, ZW, ni, sys.Zbb, sys.Zbu, sys.Zbp);
    fillRows(pt, br, pt, P, ZW, ni, sys.Zpb, sys.Zpu, sys.Zpp);
    fillRows(ot, br, pt, P, ZW, ni, sys.Zob, sys.Zou, sys.Zop);
}

// Fills the maps of sys family by family, through fill(family, rows, toB,
// toU, toP, first, second) as fillRows takes them, and does Sys::finish's
// work in place and in the same pass over the rows.
template <class Fill>
void fillStacked(Sys& sys, const Branches& br, const Pairs& pt, const Pairs& ot, Fill fill) {
    const int nb = sys.nb, ni = sys.nin, np = sys.nport;
    // In place, maybe on the audio thread: the modal maps are left behind.
    sys.modal = false;
    Stacker bVolt, pPred, pCoup, yOut;
    bVolt.begin(sys.bVolt, nb, nb + ni + np);
    fill(0, br, sys.Zbb, sys.Zbu, sys.Zbp, &bVolt, nullptr);
    pPred.begin(sys.pPred, np, nb + ni);
    pCoup.begin(sys.pCoup, np, np);
    fill(1, pt, sys.Zpb, sys.Zpu, sys.Zpp, &pPred, &pCoup);
    yOut.begin(sys.yOut, sys.nout, nb + ni + np);
    fill(2, ot, sys.Zob, sys.Zou, sys.Zop, &yOut, nullptr);
    for (Stacker* k : {&bVolt, &pPred, &pCoup, &yOut}) k->end();
    const Mat& Zpp = sys.Zpp;
    resize(sys.ZppT, Zpp.cols, Zpp.rows);
    for (int r = 0; r < Zpp.rows; ++r)
        for (int c = 0; c < Zpp.cols; ++c) sys.ZppT(c, r) = Zpp(r, c);
}

// fillMaps followed by Sys::finish, in place.
void refillMaps(const Net& net, Sys& sys, const Branches& br, const Mat& Z, Mat& P, Mat& ZW, Pairs& pt,
                Pairs& ot) {
    prepareRows(net, sys, Z, P, ZW, pt, ot);
    fillStacked(sys, br, pt, ot,
                [&](int, const Pairs& rows, Mat& toB, Mat& toU, Mat& toP, Stacker* first, Stacker* second) {
                    fillRows(rows, br, pt, P, ZW, sys.nin, toB, toU, toP, first, second);
                });
}

}  // namespace

void compileTail(const Net& net, Sys& sys, const Branches& br, const Mat& Z) {
    Mat P, ZW;
    Pairs pt, ot;
    fillMaps(net, sys, br, Z, P, ZW, pt, ot);
    sys.finish();
    sys.ok = true;
}

bool Compiler::sameFrame(const Net& a, const Net& b) {
    if (a.nn != b.nn || a.cs.size() != b.cs.size() || a.srcs.size() != b.srcs.size() ||
        a.ports.size() != b.ports.size() || a.vccs.size() != b.vccs.size() || a.isrcs.size() != b.isrcs.size() ||
        a.cpls.size() != b.cpls.size())
        return false;
    for (size_t k = 0; k < a.cs.size(); ++k)
        if (a.cs[k].a != b.cs[k].a || a.cs[k].b != b.cs[k].b || a.cs[k].v != b.cs[k].v) return false;
    for (size_t k = 0; k < a.srcs.size(); ++k)
        if (a.srcs[k].node != b.srcs[k].node || a.srcs[k].r != b.srcs[k].r || a.srcs[k].in != b.srcs[k].in)
            return false;
    for (size_t k = 0; k < a.ports.size(); ++k)
        if (a.ports[k].a != b.ports[k].a || a.ports[k].b != b.ports[k].b) return false;
    for (size_t k = 0; k < a.vccs.size(); ++k) {
        const Net::Vccs &x = a.vccs[k], &y = b.vccs[k];
        if (x.a != y.a || x.b != y.b || x.c != y.c || x.d != y.d || x.g != y.g) return false;
    }
    for (size_t k = 0; k < a.isrcs.size(); ++k) {
        const Net::Isrc &x = a.isrcs[k], &y = b.isrcs[k];
        if (x.a != y.a || x.b != y.b || x.in != y.in || x.g != y.g) return false;
    }
    for (size_t k = 0; k < a.cpls.size(); ++k) {
        const Net::Cpl &x = a.cpls[k], &y = b.cpls[k];
        if (x.w != y.w || x.L.data != y.L.data) return false;
    }
    return true;
}

bool Compiler::samePairs(const Net& a, const Net& b) {
    if (a.rs.size() != b.rs.size() || a.outs.size() != b.outs.size()) return false;
    for (size_t k = 0; k < a.rs.size(); ++k)
        if (a.rs[k].a != b.rs[k].a || a.rs[k].b != b.rs[k].b) return false;
    for (size_t k = 0; k < a.outs.size(); ++k)
        if (a.outs[k].a != b.outs[k].a || a.outs[k].b != b.outs[k].b) return false;
    return true;
}

bool Compiler::sameTopo(const Net& a, const Net& b) { return sameFrame(a, b) && samePairs(a, b); }

namespace {

// The nine maps of sys in the order of Compiler::held.
std::array<Mat*, 9> mapsOf(Sys& s) {
    return {&s.Zbb, &s.Zbu, &s.Zbp, &s.Zpb, &s.Zpu, &s.Zpp, &s.Zob, &s.Zou, &s.Zop};
}

// Keeps the maps of a full inversion to correct later ones from. Once held,
// maps of the same sizes are copied without allocating.
void hold(Compiler& c, Sys& sys) {
    const auto maps = mapsOf(sys);
    for (std::size_t k = 0; k < maps.size(); ++k) c.held[k] = *maps[k];
}

bool heldFits(const Compiler& c, const Sys& sys) {
    const int rows[3] = {sys.nb, sys.nport, sys.nout}, cols[3] = {sys.nb, sys.nin, sys.nport};
    for (int k = 0; k < 9; ++k)
        if (c.held[k].rows != rows[k / 3] || c.held[k].cols != cols[k % 3]) return false;
    return true;
}

// Sizes the correction's work storage for maxChg resistors, n nodes and L
// map columns; allocates only where prepare has not.
void fitWork(Compiler& c, int n, int L) {
    const int m = std::max(c.maxChg, 1);
    const std::size_t mm = static_cast<std::size_t>(m);
    for (std::vector<int>* w : {&c.chg, &c.piv})
        if (w->size() < mm) w->resize(mm);
    for (std::vector<double>* w : {&c.dg, &c.rowf})
        if (w->size() < mm) w->resize(mm);
    if (c.small.size() < mm * mm) c.small.resize(mm * mm);
    for (Mat* w : {&c.ycol, &c.yrow})
        if (w->rows < m || w->cols != n + 1) shape(*w, m, n + 1);
    if (c.colf.rows < m || c.colf.cols != L) shape(c.colf, m, L);
}

// Readies the correction of the held maps to net, which differs from last
// only in resistor values: with the changed resistors' incidence U and
// conductance changes D, G = G0 + U D U', and by Woodbury
//   G^-1 = Z0 - (Z0 U) K (U' Z0),  K = (I + D U' Z0 U)^-1 D.
// Every map entry is a pair form of G^-1, so it moves by the pair form of
// Z0 U (its row factors) times K and the pair form of U' Z0 (its column
// factors, in colf with K applied). Only the resistors at idx (ascending,
// count of them) are looked at, all when idx is null. False when the full
// inversion must be taken instead: more than maxChg changes, a resistor
// below 10 ohms on either side of its change (the correction would lose too
// many digits), or a small system near singular.
bool shift(Compiler& c, const Net& net, const Sys& sys, const Branches& br, const Pairs& pt, const int* idx,
           std::size_t count) {
    if (!heldFits(c, sys)) return false;
    const int n = c.zinv.rows, nb = sys.nb, ni = sys.nin, np = sys.nport, L = nb + ni + np;
    fitWork(c, n, L);
    const std::size_t nr = idx ? count : net.rs.size();
    int m = 0;
    for (std::size_t j = 0; j < nr; ++j) {
        const std::size_t k = idx ? static_cast<std::size_t>(idx[j]) : j;
        if (net.rs[k].v == c.last.rs[k].v) continue;
        if (m >= c.maxChg) return false;
        c.chg[m++] = static_cast<int>(k);
    }
    c.nChg = m;
    if (m == 0) return true;

    const Mat& Z = c.zinv;
    for (int i = 0; i < m; ++i) {
        const Net::R2& e = net.rs[static_cast<std::size_t>(c.chg[i])];
        const double r0 = c.last.rs[static_cast<std::size_t>(c.chg[i])].v, r1 = e.v;
        if (!(r0 >= 10.0 && r1 >= 10.0)) return false;
        c.dg[i] = 1.0 / r1 - 1.0 / r0;
        const int a = e.a, b = e.b;
        c.ycol(i, 0) = 0.0;
        c.yrow(i, 0) = 0.0;
        for (int r = 0; r < n; ++r) {
            c.ycol(i, r + 1) = (a ? Z(r, a - 1) : 0.0) - (b ? Z(r, b - 1) : 0.0);
            c.yrow(i, r + 1) = (a ? Z(a - 1, r) : 0.0) - (b ? Z(b - 1, r) : 0.0);
        }
    }
    double* A = c.small.data();
    for (int i = 0; i < m; ++i) {
        const Net::R2& e = net.rs[static_cast<std::size_t>(c.chg[i])];
        for (int j = 0; j < m; ++j)
            A[i * m + j] = (i == j ? 1.0 : 0.0) + c.dg[i] * (c.ycol(j, e.a) - c.ycol(j, e.b));
    }
    if (!luLoop(m, A, c.piv.data())) return false;
    for (int i = 0; i < m; ++i)
        if (!(std::fabs(A[i * m + i]) > 1e-9)) return false;

    // Column factors: branches, inputs (G^-1 W, negated as the maps carry
    // it), ports; then K applied column by column.
    std::fill(c.colf.data.begin(), c.colf.data.begin() + static_cast<std::ptrdiff_t>(m) * L, 0.0);
    for (int i = 0; i < m; ++i) {
        double* f = &c.colf(i, 0);
        const double* y = &c.yrow(i, 0);
        for (int k = 0; k < nb; ++k) f[k] = y[br[k].first] - y[br[k].second];
        for (const Net::Src& s : net.srcs) f[nb + s.in] -= y[s.node] * (1.0 / s.r);
        for (const Net::Isrc& s : net.isrcs) {
            f[nb + s.in] -= y[s.a] * -s.g;
            f[nb + s.in] -= y[s.b] * s.g;
        }
        for (int k = 0; k < np; ++k) f[nb + ni + k] = y[pt[k].first] - y[pt[k].second];
    }
    for (int k = 0; k < L; ++k) {
        for (int i = 0; i < m; ++i) c.rowf[i] = c.dg[i] * c.colf(i, k);
        lusLoop(m, A, c.piv.data(), c.rowf.data());
        for (int i = 0; i < m; ++i) c.colf(i, k) = c.rowf[i];
    }
    return true;
}

// out = base + sum over i of rd[i] times row i of cf (stride apart), added
// in i order. Four lanes where the processor has them; without FMA each
// product is rounded before its sum, so both clones give the same bits.
DK_AVX_CLONES
void addRank(int n, const double* base, int m, const double* rd, const double* cf, int stride, double* out) {
    std::copy(base, base + n, out);
    for (int i = 0; i < m; ++i) {
        const double f = rd[i];
        if (f == 0.0) continue;  // a row beyond the changed resistors' reach
        const double* row = cf + static_cast<std::ptrdiff_t>(i) * stride;
        for (int k = 0; k < n; ++k) out[k] += f * row[k];
    }
}

// One row family's maps from the held ones (family 0 branches, 1 ports,
// 2 outputs) and the correction shift readied, stacked as fillRows does.
void shiftRows(Compiler& c, int family, const Pairs& rows, int ni, Mat& toB, Mat& toU, Mat& toP, Stacker* first,
               Stacker* second) {
    const Mat* held = c.held + 3 * family;
    const int nr = static_cast<int>(rows.size()), nb = held[0].cols, np = held[2].cols;
    resize(toB, nr, nb);
    resize(toU, nr, ni);
    resize(toP, nr, np);
    const int m = c.nChg, L = nb + ni + np;
    const double* cf = c.colf.data.data();
    double* rd = c.rowf.data();
    for (int r = 0; r < nr; ++r) {
        const auto [a, b] = rows[r];
        for (int i = 0; i < m; ++i) rd[i] = c.ycol(i, a) - c.ycol(i, b);
        double* ob = toB.data.data() + static_cast<std::size_t>(r) * nb;
        double* ou = toU.data.data() + static_cast<std::size_t>(r) * ni;
        double* op = toP.data.data() + static_cast<std::size_t>(r) * np;
        addRank(nb, &held[0].data[static_cast<std::size_t>(r) * nb], m, rd, cf, L, ob);
        addRank(ni, &held[1].data[static_cast<std::size_t>(r) * ni], m, rd, cf + nb, L, ou);
        addRank(np, &held[2].data[static_cast<std::size_t>(r) * np], m, rd, cf + nb + ni, L, op);
        stackRow(first, second, ob, nb, ou, ni, op, np);
    }
}

}  // namespace

Sys Compiler::compile(const Net& net, double rate) {
    Sys sys;
    Branches branches;
    Mat G;
    if (!compileHead(net, rate, sys, branches, G)) {
        valid = false;
        return sys;
    }
    if (valid && rate == fs && sameTopo(last, net)) {
        Pairs ports, outs;
        pairsOf(net, ports, outs);
        if (shift(*this, net, sys, branches, ports, nullptr, 0)) {
            ++nInc;
            shiftRows(*this, 0, branches, sys.nin, sys.Zbb, sys.Zbu, sys.Zbp, nullptr, nullptr);
            shiftRows(*this, 1, ports, sys.nin, sys.Zpb, sys.Zpu, sys.Zpp, nullptr, nullptr);
            shiftRows(*this, 2, outs, sys.nin, sys.Zob, sys.Zou, sys.Zop, nullptr, nullptr);
            sys.finish();
            sys.ok = true;
            sys.modalize();
            return sys;
        }
    }
    zinv = std::move(G);
    if (!invert(zinv)) {
        valid = false;
        return sys;
    }
    last = net;
    ++nFull;
    valid = true;
    fs = rate;
    compileTail(net, sys, branches, zinv);
    hold(*this, sys);
    sys.modalize();
    return sys;
}

}  // namespace dk

namespace dk {

void Compiler::prepare(Sys& sys) {
    const int n = sys.nn;
    for (Sys::Csr* m : {&sys.pPred, &sys.pCoup, &sys.bVolt, &sys.yOut}) {
        const std::size_t rows = static_cast<std::size_t>(m->rows());
        const std::size_t cols = static_cast<std::size_t>(m->ncols);
        m->col.reserve(rows * cols);
        m->val.reserve(rows * cols);
        m->dd.reserve((rows + 3) / 4 * 4 * cols);
    }
    // And for modal maps taken from another system (Sys::takeModal).
    const std::size_t nb = static_cast<std::size_t>(sys.nb), np = static_cast<std::size_t>(sys.nport),
                      ni = static_cast<std::size_t>(sys.nin), no = static_cast<std::size_t>(sys.nout);
    for (auto* w : {&sys.Tm, &sys.Ti}) w->reserve(nb * nb);
    for (auto* w : {&sys.lamA, &sys.lamB}) w->reserve(nb);
    const std::size_t shapes[3][2] = {{np + 1, nb + ni}, {nb, ni + np}, {no, nb + ni + np}};
    Sys::Csr* modalMaps[3] = {&sys.mPred, &sys.mNext, &sys.mOut};
    for (int k = 0; k < 3; ++k) {
        const std::size_t rows = shapes[k][0], cols = shapes[k][1];
        modalMaps[k]->rowPtr.reserve(rows + 1);
        modalMaps[k]->col.reserve(rows * cols);
        modalMaps[k]->val.reserve(rows * cols);
        modalMaps[k]->dd.reserve((rows + 3) / 4 * 4 * cols);
    }
    // Sized rather than reserved: a copy of the compiler keeps sizes, not capacities.
    br.resize(static_cast<std::size_t>(sys.nb));
    pt.resize(static_cast<std::size_t>(sys.nport));
    ot.resize(static_cast<std::size_t>(sys.nout));
    shape(g, n, n);
    shape(work, n, n);
    shape(zpad, n + 1, n + 1);
    shape(zw, n + 1, sys.nin);
    fitWork(*this, n, sys.nb + sys.nin + sys.nport);
}

bool Compiler::recompile(const Net& net, const std::vector<int>& moved, Sys& sys) {
    return refill(net, &moved, sys);
}

bool Compiler::recompileAll(const Net& net, Sys& sys) {
    if (last.rs.size() != net.rs.size() || last.outs.size() != net.outs.size()) return false;
    return refill(net, nullptr, sys);
}

bool Compiler::refill(const Net& net, const std::vector<int>* moved, Sys& sys) {
    if (!valid || !sys.ok || net.nn != sys.nn) return false;
    std::size_t nb = 0;
    br.resize(static_cast<std::size_t>(sys.nb));
    for (const Net::R2& c : net.cs) br[nb++] = {c.a, c.b};
    for (const Net::Cpl& cp : net.cpls)
        for (const auto& w : cp.w) br[nb++] = w;
    pairsOf(net, pt, ot);
    if (moved && shift(*this, net, sys, br, pt, moved->data(), moved->size())) {
        ++nInc;
        fillStacked(
            sys, br, pt, ot,
            [&](int family, const Pairs& rows, Mat& toB, Mat& toU, Mat& toP, Stacker* first, Stacker* second) {
                shiftRows(*this, family, rows, sys.nin, toB, toU, toP, first, second);
            });
        sys.ok = true;
        return true;
    }
    // Only resistor values differ from last, so sys's companion
    // conductances still hold.
    stampNodal(net, sys, g);
    std::swap(zinv, g);
    if (!invert(zinv, work)) {
        valid = false;
        sys.ok = false;
        return false;
    }
    std::copy(net.rs.begin(), net.rs.end(), last.rs.begin());
    std::copy(net.outs.begin(), net.outs.end(), last.outs.begin());
    ++nFull;
    valid = true;
    refillMaps(net, sys, br, zinv, zpad, zw, pt, ot);
    hold(*this, sys);
    sys.ok = true;
    return true;
}

}  // namespace dk
