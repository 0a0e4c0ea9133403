// Newton solves of one group slot while the other groups' ports are held.
// The equations per slot are F(v) = v - r(v) = 0 with r = p + Zpp i, and
// r is kept current column by column as currents change, so the residual of
// any group is always available without re-solving the network.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dk/kernels/kernels.hpp"
#include "dk/runner.hpp"

namespace dk {

namespace {

// The device's row-major n x n Jacobian into rows of kJacStride slots. The common
// widths get fixed-size copies.
template <int N>
inline void copyJac(const double* jl, double* dst) {
    for (int row = 0; row < N; ++row)
        for (int c = 0; c < N; ++c) dst[row * kJacStride + c] = jl[row * N + c];
}

void copyJacAny(int n, const double* jl, double* dst) {
    for (int row = 0; row < n; ++row)
        for (int c = 0; c < n; ++c) dst[row * kJacStride + c] = jl[row * n + c];
}

}  // namespace

void Runner::evalDev(int k) {
    const Dev& dv = devs[k];
    double jl[kJacStride * kJacStride];
    fn(dv, v.data() + dv.port0, i.data() + dv.port0, jl);
    double* dst = J.data() + static_cast<std::size_t>(dv.port0) * kJacStride;
    switch (dv.np) {
        case 1: copyJac<1>(jl, dst); break;
        case 2: copyJac<2>(jl, dst); break;
        case 3: copyJac<3>(jl, dst); break;
        default: copyJacAny(dv.np, jl, dst); break;
    }
}

void Runner::evalAll() {
    ++changes;
    if (batch && !devsOf.empty())
        batch(devs.data(), devsOf.back().data(), static_cast<int>(devsOf.back().size()), v.data(), i.data(),
              J.data());
    else
        for (int k = 0; k < static_cast<int>(devs.size()); ++k) evalDev(k);
    std::copy(v.begin(), v.end(), vAt.begin());
    factorsEarlier();
}

// Stored factors are of the Jacobian an evaluation replaces.
void Runner::factorsEarlier() {
    for (uint8_t& f : luOk)
        if (f) f = kEarlier;
}

void Runner::evalGroup(int slot) {
    ++changes;
    const std::vector<int>& q = portsOf[slot];
    if (slot < groups()) {
        if (luOk[slot]) luOk[slot] = kEarlier;
    } else {
        factorsEarlier();
    }
    ++work[slot].evals;
    for (int a : q) {
        iOld[a] = i[a];
        vAt[a] = v[a];
    }
    if (batch)
        batch(devs.data(), devsOf[slot].data(), static_cast<int>(devsOf[slot].size()), v.data(), i.data(),
              J.data());
    else
        for (int k : devsOf[slot]) evalDev(k);
    currentsMoved(slot);
}

// r follows the currents of the slot's ports from iOld to i.
void Runner::currentsMoved(int slot) {
    // The columns of the ports whose current moved, in port order.
    int count = 0;
    for (int a : portsOf[slot]) {
        const double delta = i[a] - iOld[a];
        if (delta == 0.0) continue;
        moved[count] = a;
        iMoved[count] = delta;
        ++count;
    }
    const int np = sys.nport;
    colsum::add(np, r.data(), sys.ZppT.data.data(), np, moved.data(), iMoved.data(), count);
}

namespace {

// Columns of one device block for every row: out[j] = [b == c + j] - sum_k
// z[k] * jb[k][j], summed in k order. Tube blocks are 1 to 3 ports wide, so
// those widths get bodies the compiler can fully unroll.
template <int W>
void blockCols(const double* zs, const int* q, int n, int col0, int c, const double* jb, double* dst) {
    for (int row = 0; row < n; ++row) {
        const int b = q[row];
        const double* z = zs + static_cast<std::size_t>(row) * n + col0;
        double* out = dst + static_cast<std::size_t>(row) * n + col0;
        for (int j = 0; j < W; ++j) {
            double s = (b == c + j) ? 1.0 : 0.0;
            for (int k = 0; k < W; ++k) s -= z[k] * jb[k * W + j];
            out[j] = s;
        }
    }
}

void blockColsAny(const double* zs, const int* q, int n, int col0, int c, int w, const double* jb, double* dst) {
    for (int row = 0; row < n; ++row) {
        const int b = q[row];
        const double* z = zs + static_cast<std::size_t>(row) * n + col0;
        double* out = dst + static_cast<std::size_t>(row) * n + col0;
        for (int j = 0; j < w; ++j) {
            double s = (b == c + j) ? 1.0 : 0.0;
            for (int k = 0; k < w; ++k) s -= z[k] * jb[k * w + j];
            out[j] = s;
        }
    }
}

}  // namespace

void Runner::renewIfStale(int slot) {
    if (!jointStale || slot != groups()) return;
    renewSlot(static_cast<std::size_t>(slot));
    jointStale = false;
}

void Runner::buildA(int slot, double* dst) {
    renewIfStale(slot);
    const std::vector<int>& q = portsOf[slot];
    const int n = static_cast<int>(q.size());
    if (const int K = spreadK[slot]; K > 0) {
        // Term k of each column: the block's k-th Jacobian row (+0 past its width).
        double* m = jSpread[slot].data();
        const std::vector<int>& from = jFrom[slot];
        for (std::size_t e = 0; e < from.size(); e += 2) m[from[e]] = J[static_cast<std::size_t>(from[e + 1])];
        assemble::build(K, n, zSpread[slot].data(), m, dst);
        return;
    }
    const double* zs = zSlot[slot].data();
    int col0 = 0;
    for (const Blk& bk : blks[slot]) {
        const int c = bk.port0, w = bk.np;
        double jb[kJacStride * kJacStride];  // the device's Jacobian block, contiguous
        for (int k = 0; k < w; ++k)
            for (int j = 0; j < w; ++j) jb[k * w + j] = J[static_cast<std::size_t>(c + k) * kJacStride + j];
        switch (w) {
            case 1: blockCols<1>(zs, q.data(), n, col0, c, jb, dst); break;
            case 2: blockCols<2>(zs, q.data(), n, col0, c, jb, dst); break;
            case 3: blockCols<3>(zs, q.data(), n, col0, c, jb, dst); break;
            default: blockColsAny(zs, q.data(), n, col0, c, w, jb, dst); break;
        }
        col0 += w;
    }
}

// Largest |v - r| over the slot's ports; a NaN anywhere makes it NaN.
double Runner::residual(int slot) {
    // Branch-free: which port is largest changes from call to call. Ports in
    // a run are read as one, without the index list.
    const std::vector<int>& q = portsOf[slot];
    const int n = static_cast<int>(q.size());
    double m = 0.0;
    bool nan = false;
    double* e = res.data();
    if (const int first = firstOf[slot]; first >= 0) {
        const double* vq = v.data() + first;
        const double* rq = r.data() + first;
        int k = 0;
#if defined(__SSE2__)
        // Four ports at a time: the largest of values that are all +0 or more
        // is the same whichever order they are taken in. A pair's group
        // takes the plain loop.
        if (n >= 4) {
            const __m128d sign = _mm_set1_pd(-0.0);
            __m128d m2 = _mm_setzero_pd(), m3 = _mm_setzero_pd(), bad = _mm_setzero_pd();
            for (; k + 4 <= n; k += 4) {
                const __m128d e0 = _mm_sub_pd(_mm_loadu_pd(vq + k), _mm_loadu_pd(rq + k));
                const __m128d e1 = _mm_sub_pd(_mm_loadu_pd(vq + k + 2), _mm_loadu_pd(rq + k + 2));
                _mm_storeu_pd(e + k, e0);
                _mm_storeu_pd(e + k + 2, e1);
                const __m128d a0 = _mm_andnot_pd(sign, e0), a1 = _mm_andnot_pd(sign, e1);
                m2 = _mm_max_pd(m2, a0);
                m3 = _mm_max_pd(m3, a1);
                bad = _mm_or_pd(bad, _mm_cmpunord_pd(a0, a1));
            }
            for (; k + 2 <= n; k += 2) {
                const __m128d ek = _mm_sub_pd(_mm_loadu_pd(vq + k), _mm_loadu_pd(rq + k));
                _mm_storeu_pd(e + k, ek);
                const __m128d a = _mm_andnot_pd(sign, ek);
                m2 = _mm_max_pd(m2, a);
                bad = _mm_or_pd(bad, _mm_cmpunord_pd(a, a));
            }
            m2 = _mm_max_pd(m2, m3);
            m = std::max(_mm_cvtsd_f64(m2), _mm_cvtsd_f64(_mm_unpackhi_pd(m2, m2)));
            nan = _mm_movemask_pd(bad) != 0;
        }
#endif
        for (; k < n; ++k) {
            const double a = std::fabs(e[k] = vq[k] - rq[k]);
            m = std::max(m, a);
            nan |= a != a;
        }
    } else {
        const int* qi = q.data();
        for (int k = 0; k < n; ++k) {
            const double a = std::fabs(e[k] = v[qi[k]] - r[qi[k]]);
            m = std::max(m, a);
            nan |= a != a;
        }
    }
    return nan ? std::numeric_limits<double>::quiet_NaN() : m;
}

// Shrinks the whole step so no port moves more than limit; the direction stays.
double Runner::stepScale(int n, double limit) const {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s = std::max(s, std::fabs(d[k]));
    return s > limit ? limit / s : 1.0;
}

// A limited update of scale taken promised the residual m_prev (1 - taken).
double Runner::stepLimit(double limit, double taken, double mPrev, double m) const {
    if (m < mPrev * (1.0 - 0.5 * taken))
        return std::min(limit * opt.stepGrow, std::max(opt.stepGrowMax, opt.stepMax));
    return m > mPrev ? opt.stepMax : limit;
}

void Runner::move(int slot, double scale) {
    const std::vector<int>& q = portsOf[slot];
    const int n = static_cast<int>(q.size());
    const LimFn limit = opt.limit ? lim : nullptr;
    if (const int first = firstOf[slot]; first >= 0) {
        double* vq = v.data() + first;
        if (limit) std::copy_n(vq, n, vSave.data() + first);
        for (int k = 0; k < n; ++k) vq[k] += scale * d[k];
    } else {
        if (limit)
            for (int a : q) vSave[a] = v[a];
        for (int k = 0; k < n; ++k) v[q[k]] += scale * d[k];
    }
    if (limit)
        for (int k : devsOf[slot]) lim(devs[k], vSave.data() + devs[k].port0, v.data() + devs[k].port0);
}

double Runner::startAt(int slot, double m) {
    if (!guarding || !(m > opt.guard)) return m;
    guardStart(slot, m);
    return residual(slot);
}

void Runner::lineSearch(int slot, double m, double scale) {
    const std::vector<int>& q = portsOf[slot];
    const int n = static_cast<int>(q.size());
    for (int a : q) vSave[a] = v[a];
    double t = 1.0;
    for (int trial = 0; trial < 6; ++trial, t *= 0.5) {
        for (int k = 0; k < n; ++k) v[q[k]] = vSave[q[k]] + scale * t * d[k];
        evalGroup(slot);
        if (residual(slot) < m) return;
    }
}

const double* Runner::reachOf(int slot) {
    const double group = slot < static_cast<int>(opt.finish.size()) ? opt.finish[slot] : 0.0;
    if (!(group > 0.0)) return nullptr;
    double* out = reach[slot].data();
    if (reachNow[slot]) return out;
    // A device with memory (the transformer core) feels its voltage only
    // through the flux, T/2 of it per volt, so its current stays linear over
    // volts; its ports do not hold the finish back, short of a step that is
    // not finite.
    const int wide = static_cast<int>(opt.finishAt.size());
    int at = 0;
    for (int k : devsOf[slot]) {
        const Dev& dv = devs[static_cast<std::size_t>(k)];
        for (int a = 0; a < dv.np; ++a, ++at) {
            const int port = dv.port0 + a;
            const double most = port < wide && opt.finishAt[port] > 0.0 ? opt.finishAt[port] : group;
            out[at] = dv.dyn ? std::numeric_limits<double>::infinity() : most;
        }
    }
    reachNow[slot] = 1;
    return out;
}

bool Runner::withinFinish(int slot) {
    const double* most = reachOf(slot);
    if (!most) return false;
    // The reach counts from where the devices were last evaluated, so that
    // finishes in a row stay within one linearisation. Branch-free, so that
    // the slot's ports go through in vectors; a NaN step fails.
    const std::vector<int>& q = portsOf[slot];
    const int n = static_cast<int>(q.size());
    bool ok = true;
    if (const int first = firstOf[slot]; first >= 0) {
        const double* vq = v.data() + first;
        const double* aq = vAt.data() + first;
        int k = 0;
#if defined(__SSE2__)
        // A pair's group takes the plain loop: its step was just stored
        // element by element, and a load of both at once would wait for them.
        const __m128d sign = _mm_set1_pd(-0.0);
        __m128d in = _mm_castsi128_pd(_mm_set1_epi32(-1));
        for (; n >= 4 && k + 2 <= n; k += 2) {
            const __m128d to =
                _mm_sub_pd(_mm_add_pd(_mm_loadu_pd(vq + k), _mm_loadu_pd(d.data() + k)), _mm_loadu_pd(aq + k));
            in = _mm_and_pd(in, _mm_cmplt_pd(_mm_andnot_pd(sign, to), _mm_loadu_pd(most + k)));
        }
        ok = _mm_movemask_pd(in) == 3;
#endif
        for (; k < n; ++k) ok &= std::fabs(vq[k] + d[k] - aq[k]) < most[k];
    } else {
        for (int k = 0; k < n; ++k) ok &= std::fabs(v[q[k]] + d[k] - vAt[q[k]]) < most[k];
    }
    return ok;
}

bool Runner::atEvaluation(int slot) const {
    for (int a : portsOf[slot])
        if (v[a] != vAt[a]) return false;
    return true;
}

namespace {

// One device's currents moved by their linear change J d, each row summed in
// port order; the ports that moved are listed after count. W: the width
// fixed at compile time, or 0 for np.
template <int W>
inline int linearChange(int np, const double* jb, const double* db, int port0, double* cur, int* moved,
                        double* iMoved, int count) {
    const int w = W > 0 ? W : np;
    for (int a = 0; a < w; ++a) {
        const double* jrow = jb + static_cast<std::size_t>(a) * kJacStride;
        double s = 0.0;
        for (int b = 0; b < w; ++b) s += jrow[b] * db[b];
        if (s == 0.0) continue;
        cur[port0 + a] += s;
        moved[count] = port0 + a;
        iMoved[count] = s;
        ++count;
    }
    return count;
}

}  // namespace

bool Runner::finishLinear(int slot, int n) {
    if (!withinFinish(slot)) return false;
    ++changes;
    // Within this reach of the evaluated point the diodes' tangent holds (the
    // junction limiting starts at two thermal voltages), so v moves by d
    // without it.
    int count = 0, col = 0;
    const double* jAll = J.data();
    const double* dAll = d.data();
    double* cur = i.data();
    int* mv = moved.data();
    double* im = iMoved.data();
    for (const Blk& bk : blks[slot]) {
        const double* jb = jAll + static_cast<std::size_t>(bk.port0) * kJacStride;
        const double* db = dAll + col;
        switch (bk.np) {
            case 1: count = linearChange<1>(1, jb, db, bk.port0, cur, mv, im, count); break;
            case 2: count = linearChange<2>(2, jb, db, bk.port0, cur, mv, im, count); break;
            case 3: count = linearChange<3>(3, jb, db, bk.port0, cur, mv, im, count); break;
            default: count = linearChange<0>(bk.np, jb, db, bk.port0, cur, mv, im, count); break;
        }
        col += bk.np;
    }
    const std::vector<int>& q = portsOf[slot];
    if (const int first = firstOf[slot]; first >= 0) {
        double* vq = v.data() + first;
        const double* dq = d.data();
        for (int k = 0; k < n; ++k) vq[k] += dq[k];
    } else {
        for (int k = 0; k < n; ++k) v[q[k]] += d[k];
    }
    const int np = sys.nport;
    colsum::add(np, r.data(), sys.ZppT.data.data(), np, moved.data(), iMoved.data(), count);
    ++iters;
    ++work[slot].updates;
    ++work[slot].finishes;
    return true;
}

bool Runner::stepAny(int slot, int n) {
    ++work[slot].facts;
    buildA(slot, A.data());
    for (int k = 0; k < n; ++k) d[k] = -res[k];
    return solveAny(n, A.data(), d.data());
}

// The Newton matrix I - Z J of one two-port device and its step, written out
// with the operations of buildA and solveN<2> on the two- and four-lane
// paths, in their order: the group of one triode is the most common.
bool Runner::stepPair(int slot) {
    ++work[slot].facts;
    const double* z = zSlot[slot].data();
    const double* j0 = J.data() + static_cast<std::size_t>(portsOf[slot][0]) * kJacStride;
    const double* j1 = j0 + kJacStride;
    double a00 = (1.0 - z[0] * j0[0]) - z[1] * j1[0];
    double a01 = (0.0 - z[0] * j0[1]) - z[1] * j1[1];
    double a10 = (0.0 - z[2] * j0[0]) - z[3] * j1[0];
    double a11 = (1.0 - z[2] * j0[1]) - z[3] * j1[1];
    double b0 = -res[0], b1 = -res[1];
    if (std::fabs(a10) > std::fabs(a00)) {
        std::swap(a00, a10);
        std::swap(a01, a11);
        std::swap(b0, b1);
    }
    if (std::fabs(a00) < kSingular) return false;
    const double f = a10 * (1.0 / a00);
    if (f != 0.0) {
        a11 -= f * a01;
        b1 -= f * b0;
    }
    if (std::fabs(a11) < kSingular) return false;
    d[1] = b1 / a11;
    d[0] = (b0 - a01 * d[1]) / a00;
    return true;
}

// The linear solve behind one update: d for the residual res, false when the
// matrix is singular. Stored factors serve as a chord while they keep
// contracting by ratio (reused then tells so); the caller drops them when not.
template <Runner::Linear L>
bool Runner::linearStep(int slot, int n, bool& reused) {
    if constexpr (L == Linear::Pair) {
        return stepPair(slot);
    } else if constexpr (L == Linear::Fresh) {
        return stepAny(slot, n);
    } else {
        double* fac = luStore[slot].data();
        int* piv = luPiv[slot].data();
        if (luOk[slot]) {
            ++nReuse;
            reused = true;
        } else {
            const bool good = opt.reduce ? factorReduced(slot) : (buildA(slot, fac), luAny(n, fac, piv));
            if (!good) return false;
            luOk[slot] = kAtEvaluation;
            ++nFact;
            ++work[slot].facts;
            reused = false;
        }
        for (int k = 0; k < n; ++k) d[k] = -res[k];
        if (opt.reduce)
            stepReduced(slot);
        else
            lusAny(n, fac, piv, d.data());
        return true;
    }
}

double Runner::solveGroup(int slot) {
    // Called on its own, the options may have changed since the last sample.
    reachNow[static_cast<std::size_t>(slot)] = 0;
    reachKept = false;  // nor may the next sample keep what this one gathers
    return solve(slot, opt.maxIter, opt.stepMax);
}

double Runner::solve(int slot, int most, double stepFirst) {
    if (most <= 0) return 0.0;
    renewIfStale(slot);
    const int n = static_cast<int>(portsOf[slot].size());
    if (!joint && (opt.luAlways || (opt.lu && n >= opt.luMin)))
        return solveWith<Linear::Stored>(slot, n, most, stepFirst);
    if (pairOf[slot] && !joint) return solveWith<Linear::Pair>(slot, n, most, stepFirst);
    return solveWith<Linear::Fresh>(slot, n, most, stepFirst);
}

// The loop is one; the linear solve is chosen per slot at the call, so that
// each form compiles to a loop of its own with no dispatch inside.
template <Runner::Linear L>
double Runner::solveWith(int slot, int n, int most, double stepFirst) {
    constexpr bool stored = L == Linear::Stored;
    const double within = tolOf(slot);
    double r0 = 0.0, mPrev = 0.0, limit = stepFirst, taken = 1.0;
    bool reused = false;
    for (int count = 0;;) {
        double m = residual(slot);
        if (count == 0) m = r0 = startAt(slot, m);
        if (!(m < 1e30)) {
            ++fails;
            if (stored) luOk[slot] = kNone;
            return m;
        }
        if (m < within) {
            if (slot < static_cast<int>(cleanAt.size())) cleanAt[slot] = changes;
            return r0;
        }
        if (taken < 1.0 && !joint) limit = stepLimit(limit, taken, mPrev, m);
        taken = 1.0;
        if (stored) {
            if (count > 0 && reused && !(m <= opt.ratio * mPrev)) luOk[slot] = kNone;
            if (!(m <= opt.chordWithin)) luOk[slot] = kNone;
        }
        mPrev = m;
        ++count;
        if (!linearStep<L>(slot, n, reused)) {
            ++fails;
            return r0;
        }
        // Only a step of fresh factors is a Newton step, whose error is second
        // order. A chord step from where the devices were evaluated, small
        // enough to finish, is not worth evaluating them again for: the
        // current Jacobian is factorised instead, and its step finishes. A
        // chord step after a finish is evaluated, as one far from the finish:
        // that keeps the group's currents close to its devices' own. With
        // chained finishes, one whose factors are still of the evaluated
        // Jacobian is a step of the same linear model and finishes too. The
        // joint solves search along every step instead.
        if (!joint) {
            if (!reused || (opt.chainFinish && luOk[slot] == kAtEvaluation)) {
                if (finishLinear(slot, n)) return r0;
            } else if (opt.carry) {
                if (finishLinear(slot, n)) {
                    if (count >= most) return r0;
                    continue;
                }
            } else if (atEvaluation(slot) && withinFinish(slot)) {
                luOk[slot] = kNone;
                reused = false;
                continue;
            }
        }
        taken = stepScale(n, limit);
        if (joint) {
            lineSearch(slot, m, taken);
        } else {
            move(slot, taken);
            evalGroup(slot);
        }
        ++iters;
        ++work[slot].updates;
        if (count >= most) return r0;
    }
}

// A port row counts when its currents' slopes, carried through the largest
// transfer its current has to any port, reach this fraction of the unit
// diagonal; the rows left out only slow the chord's contraction by as much.
constexpr double kRowFloor = 1e-6;

bool Runner::factorReduced(int slot) {
    const int n = static_cast<int>(portsOf[slot].size());
    const double* zm = zMax[slot].data();
    int* row = redRow[slot].data();
    int* col0 = redCol0[slot].data();
    int* wid = redW[slot].data();
    double* jr = redJ[slot].data();
    int m = 0, c0 = 0;
    for (const Blk& bk : blks[slot]) {
        for (int k = 0; k < bk.np; ++k) {
            const double* jrow = J.data() + static_cast<std::size_t>(bk.port0 + k) * kJacStride;
            double big = 0;
            for (int j = 0; j < bk.np; ++j) big = std::max(big, std::fabs(jrow[j]));
            if (!(big * zm[c0 + k] > kRowFloor)) continue;  // a NaN slope stays in
            row[m] = c0 + k;
            col0[m] = c0;
            wid[m] = bk.np;
            // The whole row of kJacStride slots: a fixed size compiles to a few vector
            // moves, where the device's width would cost a call to memmove.
            std::copy_n(jrow, kJacStride, jr + static_cast<std::size_t>(m) * kJacStride);
            ++m;
        }
        c0 += bk.np;
    }
    redM[slot] = m;
    int K = 0;
    for (int a = 0; a < m; ++a) K = std::max(K, wid[a]);
    // The inverse where it serves; its gathered Zpp has a layout of its own.
    const bool inv = gj::serves(m) && K <= gj::kMaxWidth;
    if (inv != static_cast<bool>(redInv[slot])) {
        redInv[slot] = inv;
        redMWas[slot] = -1;
    }
    // Z_R, Zpp's slot rows at the responsive columns, changes only when a
    // device crosses into or out of conduction.
    double* zr = zRed[slot].data();
    int* rowWas = redRowWas[slot].data();
    if (m != redMWas[slot] || !std::equal(row, row + m, rowWas)) {
        const double* zs = zSlot[slot].data();
        if (inv) {
            constexpr int L = gj::kMaxSize;
            std::fill_n(zr, static_cast<std::size_t>(K) * m * L, 0.0);
            for (int a = 0; a < m; ++a)
                for (int k = 0; k < wid[a]; ++k) {
                    const double* src = zs + static_cast<std::size_t>(col0[a] + k) * n;
                    double* dst = zr + static_cast<std::size_t>(k) * m * L + a;
                    for (int b = 0; b < m; ++b) dst[b * L] = src[row[b]];
                }
        } else {
            for (int e = 0; e < n; ++e)
                for (int b = 0; b < m; ++b) zr[e * n + b] = zs[e * n + row[b]];
        }
        std::copy(row, row + m, rowWas);
        redMWas[slot] = m;
    }
    if (inv) {
        constexpr int L = gj::kMaxSize;
        // Every used entry written, the padding's +0 too: zeroing the whole
        // array first would cost a string store's start-up each time.
        alignas(64) double jk[gj::kMaxWidth * L];
        for (int k = 0; k < K; ++k)
            for (int a = 0; a < L; ++a)
                jk[k * L + a] = a < m && k < wid[a] ? jr[static_cast<std::size_t>(a) * kJacStride + k] : 0.0;
        return gj::invertReduced(m, K, jk, zr, luStore[slot].data());
    }
    // M = I - J_R Z_R: row a takes its device's rows of Z_R weighted by its slopes.
    double* M = luStore[slot].data();
    for (int a = 0; a < m; ++a) {
        const double* ja = jr + static_cast<std::size_t>(a) * kJacStride;
        double* out = M + static_cast<std::size_t>(a) * m;
        assemble::reducedRow(wid[a], m, n, ja, zr + static_cast<std::size_t>(col0[a]) * n, out);
        out[a] += 1.0;
    }
    return m == 0 || luAny(m, M, luPiv[slot].data());
}

// d = A^-1 d with A = I - Z_R J_R: y = M^-1 J_R d, then d += Z_R y.
void Runner::stepReduced(int slot) {
    const int m = redM[slot];
    if (m == 0) return;
    const int n = static_cast<int>(portsOf[slot].size());
    const int* row = redRow[slot].data();
    const int* col0 = redCol0[slot].data();
    const int* wid = redW[slot].data();
    const double* jr = redJ[slot].data();
    double* y = res.data();  // the residual is spent once d holds -res
    for (int a = 0; a < m; ++a) {
        const double* ja = jr + static_cast<std::size_t>(a) * kJacStride;
        double s = 0;
        for (int k = 0; k < wid[a]; ++k) s += ja[k] * d[col0[a] + k];
        y[a] = s;
    }
    if (redInv[slot])
        gj::apply(m, luStore[slot].data(), y);
    else
        lusAny(m, luStore[slot].data(), luPiv[slot].data(), y);
    colsum::add(n, d.data(), zCol[slot].data(), n, row, y, m);
}

}  // namespace dk
