/*
 * Advances a nonlinear network one sample at a time: predict the port voltages linearly, solve the
 * devices against that prediction, then move the history on. Sizes and slots are laid out once per
 * system, and whatever depends on the maps' values is refilled when those change. A sample then
 * passes through fixed stages that hand over in shared buffers: buf holds [state; inputs;
 * currents], p the linear prediction, tmp the coupling's share Zpp i, and r their sum. The stages
 * are separate so that two runners can be interleaved through them, and their order matters. The
 * history lives in xPhys or, in modal coordinates, in xm, and inModal says which one is current.
 */
#include "dk/runner.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "dk/kernels/kernels.hpp"

namespace dk {

namespace {

void zeros(std::vector<double>& w, int n) { w.assign(static_cast<std::size_t>(n), 0.0); }

// Whether a holds exactly the first n entries of b, bit for bit.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b, std::size_t n) {
    // The size of a is checked first, but b has to hold at least n entries. Comparing bits makes
    // 0.0 and -0.0 differ and a NaN equal to the same NaN, so an unchanged NaN does not look like
    // a change.
    return a.size() == n && (n == 0 || std::memcmp(a.data(), b.data(), n * sizeof(double)) == 0);
}

}  // namespace

// Takes a new system and keeps the state that still fits: xPhys, the port solution with its
// currents, and J each survive if their size is unchanged, so an altered network of the same shape
// carries on. devs and groupOf must be filled in before, because the slots are built from them
// here.
void Runner::set(const Sys& s) {
    // Leaving modal coordinates may apply the old system's branch map to the old buffers, so it
    // has to happen before sys is replaced.
    physical();
    sys = s;
    const int nb = sys.nb, np = sys.nport, ni = sys.nin;
    if (xPhys.empty() || static_cast<int>(xPhys.size()) != nb) zeros(xPhys, nb);
    zeros(xm, nb);
    zeros(zw, nb);
    zeros(zT, nb * nb);
    zeros(pbuf, nb + ni + np);
    if (static_cast<int>(v.size()) != np) {
        zeros(v, np);
        zeros(i, np);
    }
    vAt = v;
    if (static_cast<int>(J.size()) != kJacStride * np) zeros(J, kJacStride * np);
    zeros(vb, nb);
    zeros(p, np + 1);  // the modal prediction's extra row
    zeros(A, np * np);
    for (auto* w : {&d, &vSave, &res, &r, &iOld, &iMoved}) zeros(*w, np);
    moved.assign(static_cast<std::size_t>(np), 0);
    zeros(buf, nb + ni + np);
    zeros(tmp, np);
    zeros(iKeep, np);
    zeros(jKeep, kJacStride * np);
    // The last sample's voltages survive with v, so that the next start
    // still extrapolates.
    if (vLast.size() != v.size()) vLast = v;
    if (vLast2.size() != v.size()) lineHistory();
    vExt = v;

    const int nd = static_cast<int>(devs.size());
    // Devices past the end of groupOf fall into group 0. With groupOf {0, 0, 1} and four devices,
    // G is 2: slot 0 gets devices 0, 1 and 3, slot 1 gets device 2, and slot G, the joint one,
    // gets all four.
    const int nGiven = std::min(nd, static_cast<int>(groupOf.size()));
    int G = 0;
    if (nd > 0) {
        for (int k = 0; k < nGiven; ++k) G = std::max(G, groupOf[k] + 1);
        if (nd > nGiven) G = std::max(G, 1);
    }
    devsOf.assign(static_cast<std::size_t>(G) + 1, {});
    portsOf.assign(static_cast<std::size_t>(G) + 1, {});
    for (int k = 0; k < nd; ++k) {
        const int g = k < nGiven ? groupOf[k] : 0;
        for (int slot : {g, G}) {
            devsOf[slot].push_back(k);
            for (int q = 0; q < devs[k].np; ++q) portsOf[slot].push_back(devs[k].port0 + q);
        }
    }

    dynDevs.clear();
    for (int k = 0; k < nd; ++k)
        if (devs[k].dyn) dynDevs.push_back(k);

    work.resize(static_cast<std::size_t>(G) + 1);
    luStore.assign(static_cast<std::size_t>(G) + 1, {});
    luPiv.assign(static_cast<std::size_t>(G) + 1, {});
    luOk.assign(static_cast<std::size_t>(G) + 1, kNone);
    blks.assign(static_cast<std::size_t>(G) + 1, {});
    zSlot.assign(static_cast<std::size_t>(G) + 1, {});
    spreadK.assign(static_cast<std::size_t>(G) + 1, 0);
    zSpread.assign(static_cast<std::size_t>(G) + 1, {});
    jSpread.assign(static_cast<std::size_t>(G) + 1, {});
    jFrom.assign(static_cast<std::size_t>(G) + 1, {});
    for (auto* w : {&zCol, &zMax, &redJ, &zRed}) w->assign(static_cast<std::size_t>(G) + 1, {});
    for (auto* w : {&redRow, &redCol0, &redW, &redRowWas}) w->assign(static_cast<std::size_t>(G) + 1, {});
    redM.assign(static_cast<std::size_t>(G) + 1, 0);
    fromLast.assign(static_cast<std::size_t>(G), 0);
    predicted.assign(static_cast<std::size_t>(G), 0);
    zeros(vPred, np);
    wideStart.assign(static_cast<std::size_t>(G), 0);
    cleanAt.assign(static_cast<std::size_t>(G), 0);
    pairOf.assign(static_cast<std::size_t>(G) + 1, 0);
    firstOf.assign(static_cast<std::size_t>(G) + 1, -1);
    redMWas.assign(static_cast<std::size_t>(G) + 1, -1);
    redInv.assign(static_cast<std::size_t>(G) + 1, 0);
    reach.assign(static_cast<std::size_t>(G) + 1, {});
    reachNow.assign(static_cast<std::size_t>(G) + 1, 0);
    // Room for the finishes' copies, so that keeping them allocates nothing.
    reachFinish.assign(std::max(static_cast<std::size_t>(G) + 1, opt.finish.size()), 0.0);
    reachFinishAt.assign(std::max(static_cast<std::size_t>(np), opt.finishAt.size()), 0.0);
    for (int slot = 0; slot <= G; ++slot) {
        const std::vector<int>& q = portsOf[slot];
        const std::size_t n = q.size();
        // Room for an inverse's columns too (gauss_jordan.hpp).
        luStore[slot].assign(std::max(n * n, n * std::size_t{gj::kMaxSize}), 0.0);
        luPiv[slot].assign(n, 0);
        for (int k : devsOf[slot]) blks[slot].push_back({devs[k].port0, devs[k].np});
        pairOf[slot] = blks[slot].size() == 1 && blks[slot][0].np == 2;
        // firstOf holds the first port of a slot whose ports follow each other without a gap, and
        // -1 otherwise: ports 4, 5, 6 give 4, while 4, 5, 8 give -1.
        bool consecutive = !q.empty();
        for (std::size_t k = 1; k < n && consecutive; ++k) consecutive = q[k] == q[0] + static_cast<int>(k);
        firstOf[slot] = consecutive ? q[0] : -1;
        zSlot[slot].assign(n * n, 0.0);
        reach[slot].assign(n, 0.0);
        zCol[slot].assign(n * n, 0.0);
        zMax[slot].assign(n, 0.0);
        for (auto* w : {&redRow, &redCol0, &redW, &redRowWas}) (*w)[slot].assign(n, 0);
        redJ[slot].assign(n * kJacStride, 0.0);
        zRed[slot].assign(std::max(n * n, n * std::size_t{gj::kMaxSize * gj::kMaxWidth}), 0.0);
        // K is the slot's widest device. Above assemble::kMaxWidth it becomes 0, which leaves the
        // spread tables empty and skips the loops that fill them.
        int K = 0;
        for (const Blk& bk : blks[slot]) K = std::max(K, bk.np);
        if (K > assemble::kMaxWidth) K = 0;
        spreadK[slot] = K;
        zSpread[slot].assign(static_cast<std::size_t>(K) * n * n, 0.0);
        jSpread[slot].assign(static_cast<std::size_t>(K) * n, 0.0);
        std::size_t col = 0;
        for (const Blk& bk : blks[slot]) {
            for (int k = 0; k < bk.np && K > 0; ++k)
                for (int j = 0; j < bk.np; ++j) {
                    // jFrom lists pairs of a target in jSpread and its source in J. Row k of each
                    // device's block goes to row k of a K x n table, at the device's own columns:
                    // with n = 5, entry (1, 0) of a device whose columns start at 3 lands at 1 * 5
                    // + 3 = 8.
                    jFrom[slot].push_back(static_cast<int>(k * n + col + j));
                    jFrom[slot].push_back((bk.port0 + k) * kJacStride + j);
                }
            col += bk.np;
        }
    }
    refresh();
}

// Refills everything derived from the maps' values and clears the work vectors, for a system whose
// shape is the one set laid out. The port voltages v, their two predecessors and the physical
// history stay, so the next sample continues from them.
void Runner::refresh() {
    // The maps changed under the state: xm back through the T it was in
    // (the next sample enters the new one), and vb is cleared below anyway.
    vbStale = false;
    physical();
    if (opt.dense) {
        sys.pPred.fin(sys.pPred.ncols, true);
        sys.pCoup.fin(sys.pCoup.ncols, true);
        sys.bVolt.fin(sys.bVolt.ncols, true);
        sys.yOut.fin(sys.yOut.ncols, true);
        if (sys.modal)
            for (Sys::Csr* m : {&sys.mPred, &sys.mNext}) m->fin(m->ncols, true);
    }
    std::fill(vb.begin(), vb.end(), 0.0);
    std::fill(p.begin(), p.end(), 0.0);
    std::fill(A.begin(), A.end(), 0.0);
    for (auto* w : {&d, &vSave, &res, &r, &iOld, &iMoved}) std::fill(w->begin(), w->end(), 0.0);
    std::fill(moved.begin(), moved.end(), 0);
    std::fill(buf.begin(), buf.end(), 0.0);
    std::fill(tmp.begin(), tmp.end(), 0.0);
    std::fill(fromLast.begin(), fromLast.end(), uint8_t{0});
    std::fill(predicted.begin(), predicted.end(), uint8_t{0});
    for (int k : dynDevs) devs[k].halfT = sys.T / 2.0;

    // Stored factors belong to the old Zpp, so no slot may reuse them.
    std::fill(luOk.begin(), luOk.end(), uint8_t{kNone});
    std::fill(redMWas.begin(), redMWas.end(), -1);  // Zpp's values may have changed
    reachKept = false;
    // The joint slot serves only the rare joint solves and rescues: it is
    // renewed when one needs it, which keeps a knob glide's retune cheap.
    const std::size_t last = portsOf.empty() ? 0 : portsOf.size() - 1;
    for (std::size_t slot = 0; slot < last; ++slot) renewSlot(slot);
    jointStale = true;
}

// Gathers the slot's rows and columns of Zpp in the layouts the solves read: by rows in zSlot, by
// columns in zCol with each column's largest magnitude in zMax, and spread out in zSpread.
void Runner::renewSlot(std::size_t slot) {
    const std::vector<int>& q = portsOf[slot];
    const std::size_t n = q.size();
    std::fill(luStore[slot].begin(), luStore[slot].end(), 0.0);
    std::fill(luPiv[slot].begin(), luPiv[slot].end(), 0);
    std::vector<double>& zs = zSlot[slot];
    // A failed compilation has no Zpp; its runner never solves anything.
    if (sys.Zpp.rows == sys.nport)
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = 0; b < n; ++b) zs[a * n + b] = sys.Zpp(q[a], q[b]);
    else
        std::fill(zs.begin(), zs.end(), 0.0);
    std::fill(zMax[slot].begin(), zMax[slot].end(), 0.0);
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b) {
            zCol[slot][b * n + a] = zs[a * n + b];
            zMax[slot][b] = std::max(zMax[slot][b], std::fabs(zs[a * n + b]));
        }
    const int K = spreadK[slot];
    std::fill(jSpread[slot].begin(), jSpread[slot].end(), 0.0);
    for (std::size_t a = 0; a < n && K > 0; ++a) {
        std::size_t col0 = 0;
        for (const Blk& bk : blks[slot]) {
            // Entry (a, col0 + j) of Z J is the sum over k of Z(a, col0 + k) times the device's
            // J(k, j). Repeating each Z entry along j lines these factors up with jSpread, so the
            // product becomes plain elementwise multiply-adds. Rows k beyond a narrower device's
            // width keep their zeros and add nothing.
            for (int k = 0; k < bk.np; ++k)
                for (int j = 0; j < bk.np; ++j) zSpread[slot][(a * K + k) * n + col0 + j] = zs[a * n + col0 + k];
            col0 += bk.np;
        }
    }
}

// The refinements that only the amplifier's own options add, off: neither
// the yardstick nor the old set has them.
static Options unrefined(Options o) {
    o.stepGrow = 1.0;
    o.pickStart = false;
    o.linearStart = false;
    o.carry = false;
    o.curvedStart = false;
    o.recheckTol = 0.0;
    o.tolScale.clear();
    o.finish.clear();
    o.finishAt.clear();
    o.modal = false;
    return o;
}

Options converged(Options o) {
    o = unrefined(o);
    o.tol = 1e-7;
    o.maxIter = 200;
    o.stepMax = 100;
    o.jointTries = 30;
    return o;
}

Options legacy(Options o) {
    o = unrefined(o);
    o.limit = false;
    o.chordWithin = std::numeric_limits<double>::infinity();
    o.guard = 0;
    o.stepMax = 30;
    o.rescueStep = 10;
    o.rescueEnd = false;
    o.reduce = false;
    o.chainFinish = false;
    return o;
}

// Setting both predecessors to the same voltages makes the line and the parabola alike extrapolate
// to exactly these voltages. Ports beyond the end of vPort keep their value.
void Runner::placePorts(const std::vector<double>& vPort) {
    const std::size_t n = std::min(vPort.size(), v.size());
    std::copy_n(vPort.begin(), n, v.begin());
    vLast = v;
    vLast2 = v;
}

// Makes up the oldest of the three solutions so that they lie on a line, where the parabola gives
// what the line would: v = 5 and vLast = 4 give vLast2 = 3, and 3 * (5 - 4) + 3 = 6 = 2 * 5 - 4.
void Runner::lineHistory() {
    vLast2.resize(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) vLast2[k] = 2.0 * vLast[k] - v[k];
}

// Moving all three solutions by dv moves the next extrapolation by dv as well; moving v alone
// would look like a jump and be overshot.
void Runner::shiftPort(int k, double dv) {
    v[static_cast<std::size_t>(k)] += dv;
    vLast[static_cast<std::size_t>(k)] += dv;
    vLast2[static_cast<std::size_t>(k)] += dv;
}

// The state must be physical first: in modal coordinates xPhys is out of date, and a later
// conversion would overwrite the value written here.
void Runner::setBranch(int b, double xb, double vbb) {
    physical();
    xPhys[static_cast<std::size_t>(b)] = xb;
    vb[static_cast<std::size_t>(b)] = vbb;
}

// Evaluates the devices one by one at v as it stands. The callback packs its slopes np to a row,
// while J keeps kJacStride to a row: for a two-port device, je[2] is entry (1, 0) and goes to the
// start of the second port's row.
void Runner::evalAt() {
    if (!fn) return;
    double ie[kJacStride], je[kJacStride * kJacStride];
    for (const Dev& dv : devs) {
        const int np = std::clamp(dv.np, 0, kJacStride);
        fn(dv, &v[dv.port0], ie, je);
        for (int q = 0; q < np; ++q) {
            i[dv.port0 + q] = ie[q];
            for (int l = 0; l < np; ++l) J[(dv.port0 + q) * kJacStride + l] = je[q * np + l];
        }
    }
}

// The held state is in physical coordinates with its own vb, so both flags are cleared and the
// next sample enters the modal ones again if wanted. It carries no third solution, so lineHistory
// makes one up.
void Runner::resume(const Held& h) {
    inModal = false;
    vbStale = false;
    xPhys = h.x;
    vb = h.vb;
    v = h.v;
    vLast = h.vLast;
    i = h.i;
    lineHistory();
}

// The test !(x > 0) sends a zero, negative or NaN scale back to tol. With tol 1e-5 and a scale of
// 0.1 a group has to reach 1e-6, but while rechecking with recheckTol 1e-3 it passes at 1e-3.
double Runner::tolOf(int slot) const {
    if (joint) return opt.tol;
    const double own = slot >= static_cast<int>(opt.tolScale.size()) || !(opt.tolScale[slot] > 0.0)
                           ? opt.tol
                           : opt.tol * opt.tolScale[slot];
    return rechecking ? std::max(own, opt.recheckTol) : own;
}

// One sample. stepPair runs these same stages in this same order for two runners, so a change here
// has to be made there too.
void Runner::step(const double* in, double* out, int outs) {
    // A failed compilation leaves the maps empty; stepping it would read past
    // them, so it plays silence until a good system is set.
    if (!sys.ok) {
        std::fill(out, out + std::max(outs, 0), 0.0);
        return;
    }
    enterMode();
    beginStep(in);
    (inModal ? sys.mPred : sys.pPred).apply(buf.data(), p.data());
    // predictStart reads this sample's p and the last sample's Zpp i that beginStep left in tmp,
    // so the start comes after the prediction product and before the coupling product overwrites
    // tmp.
    startStep();
    evalAll();
    sys.pCoup.apply(i.data(), tmp.data());
    solveStep();
    if (inModal) {
        // This map takes only [u; i], hence the offset nb; the state's own share is the diagonal
        // recursion in commitModal.
        sys.mNext.apply(buf.data() + sys.nb, zw.data());
        outModal(out, std::min(outs, sys.nout));
        commitModal();
    } else {
        sys.bVolt.apply(buf.data(), vb.data());
        sys.yOut.applyFirst(buf.data(), out, std::min(outs, sys.nout));
        commitHistory();
    }
}

void Runner::enterMode() {
    const bool want = opt.modal && sys.modal;
    if (want == inModal) return;
    if (!want) {
        physical();
        return;
    }
    const std::size_t nb = static_cast<std::size_t>(sys.nb);
    // The state keeps its own copy of the T it was entered with, so it can be turned back
    // correctly even after sys has received another one.
    std::copy(sys.Tm.begin(), sys.Tm.end(), zT.begin());
    for (std::size_t row = 0; row < nb; ++row) {
        double s = 0.0;
        for (std::size_t k = 0; k < nb; ++k) s += sys.Ti[row * nb + k] * xPhys[k];
        xm[row] = s;
    }
    inModal = true;
    vbStale = false;
}

// x = zT xm and, where the last sample left vb to form and vbo is given, vb
// through the branch map over that sample's [x; u; i], built in scratch.
void Runner::formPhysical(double* xo, double* vbo, double* scratch) const {
    const std::size_t nb = xm.size();
    for (std::size_t row = 0; row < nb; ++row) {
        double s = 0.0;
        for (std::size_t k = 0; k < nb; ++k) s += zT[row * nb + k] * xm[k];
        xo[row] = s;
    }
    if (!vbStale || !vbo) return;
    // The first nb entries of buf are the modal state that sample started from, whereas xm has
    // already moved on to the next. vb has to come from the state that belongs to the same u and
    // i.
    std::copy(buf.begin(), buf.end(), scratch);
    for (std::size_t row = 0; row < nb; ++row) {
        double s = 0.0;
        for (std::size_t k = 0; k < nb; ++k) s += zT[row * nb + k] * buf[k];
        scratch[row] = s;
    }
    sys.bVolt.apply(scratch, vbo);
}

// Leaves the runner in its modal coordinates and allocates its own scratch. When the state is
// physical already it writes nothing, and the caller's vectors stay as they were.
void Runner::physicalInto(std::vector<double>& xo, std::vector<double>* vbo) const {
    if (!inModal) return;
    xo.resize(xm.size());
    if (vbo) vbo->resize(xm.size());
    std::vector<double> scratch(buf.size());
    formPhysical(xo.data(), vbo ? vbo->data() : nullptr, scratch.data());
}

void Runner::physical() {
    if (!inModal) return;
    formPhysical(xPhys.data(), vb.data(), pbuf.data());
    inModal = false;
    vbStale = false;
}

void Runner::beginStep(const double* in) {
    const int nb = sys.nb, ni = sys.nin;
    const int G = groups();
    // A prediction takes the factors the last sample left, and its currents'
    // share of r, Zpp i, from the last sample's r and p.
    for (int g = 0; g < G; ++g) {
        // This has to come before the flags are cleared below and before the prediction product
        // overwrites p, since r - p is the last sample's Zpp i only until then.
        predicted[g] = opt.linearStart && predicted[g] && luOk[g] != kNone;
        if (predicted[g])
            for (int a : portsOf[g]) tmp[a] = r[a] - p[a];
    }
    // Only the flags go; the numbers in luStore stay, so predictStart can still solve with them.
    if (opt.lu && !opt.carry) std::fill(luOk.begin(), luOk.end(), uint8_t{kNone});
    if (!reachKept || !sameBits(opt.finish, reachFinish, reachFinishN) ||
        !sameBits(opt.finishAt, reachFinishAt, reachFinishAtN)) {
        std::fill(reachNow.begin(), reachNow.end(), uint8_t{0});
        // Where the options outgrew the room set made, reach is gathered
        // afresh every sample rather than the copies allocating here.
        reachKept = opt.finish.size() <= reachFinish.size() && opt.finishAt.size() <= reachFinishAt.size();
        if (reachKept) {
            std::copy(opt.finish.begin(), opt.finish.end(), reachFinish.begin());
            std::copy(opt.finishAt.begin(), opt.finishAt.end(), reachFinishAt.begin());
            reachFinishN = opt.finish.size();
            reachFinishAtN = opt.finishAt.size();
        }
    }
    const std::vector<double>& state = inModal ? xm : xPhys;
    std::copy(state.begin(), state.end(), buf.begin());
    std::copy(in, in + ni, buf.begin() + nb);
}

void Runner::startStep() {
    const int np = sys.nport;
    const int G = groups();
    // Linear extrapolation from the last two solutions, or for the groups
    // picked to start elsewhere the last one or the linear prediction.
    if (opt.curvedStart) {
        for (int k = 0; k < np; ++k) {
            const double t = v[k];
            // The parabola through the last three solutions: 1, 4, 9 continue as 3 * (9 - 4) + 1 =
            // 16, where the line gives 14. vExt keeps the plain extrapolation for pickStarts to
            // judge, and from here on vLast is the previous sample's solution.
            v[k] = vExt[k] = 3.0 * (t - vLast[k]) + vLast2[k];
            vLast2[k] = vLast[k];
            vLast[k] = t;
        }
    } else {
        for (int k = 0; k < np; ++k) {
            const double t = v[k];
            v[k] = vExt[k] = 2.0 * t - vLast[k];
            vLast2[k] = vLast[k];
            vLast[k] = t;
        }
    }
    for (int g = 0; g < G; ++g) {
        // A prediction that comes out unusable clears its flag and leaves v alone, so the group
        // falls back to the held voltages or the extrapolation.
        if (predicted[g]) predicted[g] = predictStart(g);
        if (!predicted[g] && fromLast[g])
            for (int a : portsOf[g]) v[a] = vLast[a];
    }
    if (opt.limit && lim)
        for (const Dev& dv : devs) lim(dv, vLast.data() + dv.port0, v.data() + dv.port0);
}

// Tries three phases, each dearer than the one before: sweeps over the groups in turn, joint
// solves of all ports, and the rescue. Whichever ends it, commitStates runs exactly once.
void Runner::solveStep() {
    const int np = sys.nport;
    const int G = groups();
    for (int k = 0; k < np; ++k) r[k] = p[k] + tmp[k];
    iters = 0;

    for (int s = 0; s < opt.sweeps; ++s) {
        bool done = true;
        for (int g = 0; g < G; ++g) {
            // A group passed over here does not stand in the way of done. The first sweep passes
            // over none, so each group's wideStart is renewed every sample.
            if (s > 0 && cleanAt[g] == changes) continue;
            // A group that starts from the previous solution already has what the guard would try.
            guarding = s == 0 && opt.guard > 0 && !fromLast[g];
            rechecking = s > 0 && g + 1 < G;
            const double m = solve(g, opt.maxIter, opt.stepMax);
            guarding = false;
            // The result of solve is the residual its call started from, so the first sweep's
            // value tells how far off the start was.
            if (s == 0) wideStart[g] = m > opt.guard;
            // Because that value is the starting one, a sweep ends the solve only if each group
            // was within tolerance when its turn came; a group that needed updates is confirmed by
            // a later sweep. tolOf reads rechecking, so the flag is cleared only afterwards.
            if (!(m < tolOf(g))) done = false;  // a NaN is not done either
            rechecking = false;
        }
        if (done) {
            lastRounds = s;
            commitStates();
            return;
        }
    }

    ++nJoint;
    joint = opt.jointLS;
    for (int t = 0; t < opt.jointTries; ++t) {
        if (solve(G, opt.maxIter, opt.stepMax) < opt.tol) {
            joint = false;
            lastRounds = opt.sweeps + t;
            commitStates();
            return;
        }
    }
    joint = false;

    rescue();
    commitStates();
}

// Starts the group at its last solution plus one linear step against the new p. For a single port
// with vLast = 2, p = 4 and Zpp i = -1 the right side is 4 - 1 - 2 = 1; if I - Z J is 2 the step
// is 0.5 and the start 2.5.
bool Runner::predictStart(int slot) {
    const std::vector<int>& q = portsOf[slot];
    const int n = static_cast<int>(q.size());
    // -(vLast - p - Zpp i) over the group's ports, with the last sample's
    // Zpp i in tmp.
    for (int k = 0; k < n; ++k) d[k] = p[q[k]] + tmp[q[k]] - vLast[q[k]];
    if (opt.reduce)
        stepReduced(slot);
    else
        lusAny(n, luStore[slot].data(), luPiv[slot].data(), d.data());
    bool finite = true;
    // The comparison is false for a NaN too. v is written only after the check, so a failed
    // prediction leaves the extrapolated start intact.
    for (int k = 0; k < n; ++k) finite &= std::fabs(d[k]) < 1e30;
    if (!finite) return false;
    for (int k = 0; k < n; ++k) v[q[k]] = vPred[q[k]] = vLast[q[k]] + d[k];
    return true;
}

// Runs once the solution is final, while vLast, vExt and vPred still describe how this sample
// could have started. Groups are judged by their worst port, and a tie goes to the extrapolation.
void Runner::pickStarts() {
    const int G = groups();
    for (int g = 0; g < G; ++g) {
        bool predict = opt.linearStart && wideStart[g];
        if (opt.linearStart && !predict && predicted[g]) {
            double pred = 0.0, ext = 0.0;
            for (int a : portsOf[g]) {
                pred = std::max(pred, std::fabs(v[a] - vPred[a]));
                ext = std::max(ext, std::fabs(v[a] - vExt[a]));
            }
            predict = pred < ext;
        }
        predicted[g] = predict;
        if (!opt.pickStart || !wideStart[g]) {
            fromLast[g] = 0;
            continue;
        }
        double held = 0.0, ext = 0.0;
        for (int a : portsOf[g]) {
            held = std::max(held, std::fabs(v[a] - vLast[a]));
            ext = std::max(ext, std::fabs(v[a] - vExt[a]));
        }
        // With a previous solution of 100, an extrapolation of 102 and a solution of 100.5, held
        // is 0.5 and ext 1.5, so the next sample starts from 100.5 unextrapolated.
        fromLast[g] = held < ext;
    }
}

// Tries the previous solution against a start whose residual is m, and leaves v, i and J at
// whichever is better. The first start's currents and slopes are kept so that going back costs no
// device evaluation.
void Runner::guardStart(int slot, double m) {
    const std::vector<int>& q = portsOf[slot];
    for (int a : q) {
        vSave[a] = v[a];
        v[a] = vLast[a];
        iKeep[a] = i[a];
        std::copy_n(J.begin() + a * kJacStride, kJacStride, jKeep.begin() + a * kJacStride);
    }
    evalGroup(slot);
    // A tie, or a NaN on either side, goes back to the first start.
    if (residual(slot) < m) return;
    // Back to the start: its devices' currents and slopes are the ones kept,
    // as evaluating them again would give them.
    for (int a : q) {
        v[a] = vSave[a];
        // The tried start's currents are saved before i returns to the kept ones, so that
        // currentsMoved has both sides of the change.
        iOld[a] = i[a];
        vAt[a] = v[a];
        i[a] = iKeep[a];
        std::copy_n(jKeep.begin() + a * kJacStride, kJacStride, J.begin() + a * kJacStride);
    }
    currentsMoved(slot);
}

// Restarts from the previous sample's solution with damped, line-searched
// joint Newton; whatever it reaches is committed so audio continues.
void Runner::rescue() {
    ++nRescue;
    const int np = sys.nport;
    std::copy(vLast.begin(), vLast.end(), v.begin());
    // Currents, coupling and r are formed from scratch, so nothing of the failed solves' updates
    // remains in them.
    evalAll();
    sys.pCoup.apply(i.data(), tmp.data());
    for (int k = 0; k < np; ++k) r[k] = p[k] + tmp[k];

    joint = true;
    const int G = groups();
    int calls = 0;
    double m = 0.0;
    while (calls < 4) {
        m = solve(G, 60, opt.rescueStep);
        ++calls;
        if (m < opt.tol) break;
    }
    joint = false;
    lastRounds = opt.sweeps + opt.jointTries + calls;
    // m is the residual the last call started from; measured again here, it is where that call
    // ended, so a rescue that converged in its final call is not counted as a failure.
    if (opt.rescueEnd && !(m < opt.tol)) m = residual(G);
    if (!(m < opt.tol)) ++fails;
}

// Closes the sample: chooses the next starts, moves the devices' own states on and puts the solved
// currents into buf.
void Runner::commitStates() {
    pickStarts();
    // Stop operators: each state follows the integrated port voltage within +-lim.
    for (int k : dynDevs) {
        Dev& dv = devs[k];
        const double w = v[dv.port0];
        // Trapezoidal integral of the port voltage over the sample. With halfT = 0.5, vPrev = 1
        // and w = 3, delta is 2, so a state at 4 with lim 5 stops at 5, while flux takes the full
        // 2.
        const double delta = (dv.vPrev + w) * dv.halfT;
        const int ns = std::clamp(dv.ns, 0, 8);
        for (int q = 0; q < ns; ++q) dv.s[q] = std::max(-dv.lim[q], std::min(dv.lim[q], dv.s[q] + delta));
        dv.flux += delta;
        dv.vPrev = w;
    }

    const int nb = sys.nb, ni = sys.nin;
    // Completes buf as [x; u; i]. The output, branch and next-state products read it, so they must
    // follow this.
    std::copy(i.begin(), i.end(), buf.begin() + nb + ni);
}

// Needs vb formed from this sample's buf. The probes are read first, because a capacitor's current
// takes the old x, which the update below replaces.
void Runner::commitHistory() {
    if (probeI.size() != probes.size()) probeI.resize(probes.size());
    for (std::size_t k = 0; k < probes.size(); ++k) {
        const int c = probes[k];
        // With gc = 0.5, vb = 3 and x = -2 the current is -0.5; the update below then gives x' =
        // -1, and half of x - x' is the same -0.5, which is what commitModal relies on.
        probeI[k] = (c >= 0 && c < sys.ncap) ? sys.gc[c] * vb[c] + xPhys[c] : 0.0;
    }

    // Trapezoidal history: x' = -(2 gc vb + x) for a capacitor, x' = 2 Gam vb + x per winding set.
    for (int c = 0; c < sys.ncap; ++c) xPhys[c] = -(2.0 * sys.gc[c] * vb[c] + xPhys[c]);
    for (std::size_t q = 0; q < sys.gam.size(); ++q) {
        const Mat& gam = sys.gam[q];
        const int b0 = sys.cplAt[q];
        const int w = gam.rows;
        for (int j = 0; j < w; ++j) {
            double s = 0.0;
            for (int k = 0; k < w; ++k) s += gam(j, k) * vb[b0 + k];
            xPhys[b0 + j] += 2.0 * s;
        }
    }
}

void Runner::outModal(double* out, int m) const {
    // Sparse rows alone, so that the first output sums alike however many
    // are asked for.
    sys.mOut.applyFirst(buf.data(), out, m);
    // When mPred has a row beyond the ports, that row holds a share of the first output, already
    // computed with the prediction, and mOut supplies the rest.
    if (m > 0 && sys.mPred.rows() > sys.nport) out[0] += p[static_cast<std::size_t>(sys.nport)];
}

// Moves the modal state on by one sample. zw must already hold the share of [u; i] from mNext, and
// buf still holds the old state, which the probes need.
void Runner::commitModal() {
    const std::size_t nb = xm.size();
    if (probeI.size() != probes.size()) probeI.resize(probes.size());
    // A capacitor's current gc vb + x is half its history's change, x - x'.
    for (std::size_t k = 0; k < probes.size(); ++k) {
        const int c = probes[k];
        double s = 0.0;
        if (c >= 0 && c < sys.ncap)
            for (std::size_t j = 0; j < nb; ++j) s += zT[c * nb + j] * buf[j];
        probeI[k] = 0.5 * s;
    }
    const int nr = sys.nReal, n = sys.nb;
    const double* __restrict a = sys.lamA.data();
    const double* __restrict w = zw.data();
    double* __restrict st = xm.data();
    for (int k = 0; k < nr; ++k) st[k] = a[k] * st[k] + w[k];
    // A complex pair sits in two neighbouring entries and is multiplied by a - jb. Both old values
    // are read before either is written: a = 0, b = 1 and no input turn (1, 2) into (2, -1).
    for (int k = nr; k + 1 < n; k += 2) {
        const double b = sys.lamB[k], re = xm[k], im = xm[k + 1];
        xm[k] = a[k] * re + b * im + zw[k];
        xm[k + 1] = a[k] * im - b * re + zw[k + 1];
    }
    for (std::size_t k = 0; k < probes.size(); ++k) {
        const int c = probes[k];
        double s = 0.0;
        if (c >= 0 && c < sys.ncap)
            for (std::size_t j = 0; j < nb; ++j) s += zT[c * nb + j] * xm[j];
        probeI[k] -= 0.5 * s;
    }
    // vb is not formed each sample; formPhysical derives it from buf when someone needs it, so buf
    // has to stay as it is until the next beginStep.
    vbStale = true;
}

}  // namespace dk
