/*
 * Evaluates one device law for four devices at a time, one per vector lane. The entry points
 * gather each port's voltage into a vector, run the grid law and then the plate or space-current
 * law, both built on the smoothed ramp, and store the lanes. Where a scalar law returns early or
 * branches, a mask blends or zeroes lanes instead, and costly branches run only if an active lane
 * needs them. The mask off travels through the whole chain, collecting unusable lanes, and becomes
 * the return value. Products keep tube.cpp's grouping, so a change to a law belongs in both
 * places.
 */
#include "krt/tube4.hpp"

#include <immintrin.h>

#include "krt/fastmath4.hpp"
#include "krt/tube.hpp"

namespace krt::quad {

namespace {

using namespace fm4;

// Only active lanes hold meaningful values, so callers must mask whatever they derive from them.
struct Ramp {
    V sp, sig, lsp;
};

// tube.cpp's ramp, for the lanes of `active`. Only the branches some active
// lane takes are evaluated: the others' lanes are masked out anyway.
KRT_AVX2 Ramp ramp(V x, V active, V& off) {
    const V big = gt(x, set(35.0));
    const V deep = notGe(x, set(-12.5));
    const V small = _mm256_andnot_pd(big, active);
    const V mid = _mm256_andnot_pd(deep, small);
    Ramp r = {x, set(1.0), x};
    // Lanes below 35 are fed 35 to give log an ordinary argument; the active ones get their own
    // lsp further down.
    if (any(both(big, active))) r.lsp = log(_mm256_max_pd(x, set(35.0)), both(big, active), off);
    if (!any(small)) return r;
    // min returns its second operand for a NaN, so such a lane reads e^35 here and can end with a
    // finite sp. The scalar law would carry the NaN through; here the lane counts on ports having
    // marked it.
    const V e = exp(_mm256_min_pd(x, set(35.0)), small, off);
    if (any(both(deep, small))) {
        r.sp = pick(deep, mul(e, sub(set(1.0), mul(e, sub(set(0.5), mul(e, set(1.0 / 3)))))), r.sp);
        r.sig = pick(deep, mul(e, sub(set(1.0), mul(e, sub(set(1.0), e)))), r.sig);
        r.lsp = pick(deep, sub(x, mul(e, sub(set(0.5), mul(e, set(5.0 / 24))))), r.lsp);
    }
    if (any(mid)) {
        const V lsp = logSoftplus(x);
        const V inMid = none(either(big, deep));
        r.sp = pick(inMid, exp(lsp, mid, off), r.sp);
        r.sig = pick(inMid, div(e, add(set(1.0), e)), r.sig);
        r.lsp = pick(inMid, lsp, r.lsp);
    }
    return r;
}

// tube.cpp's gridCurrent with its weight a folded into aI = a 0.0006177 and
// aD = a 0.0008116578, as the scalar law's left-to-right products are.
KRT_AVX2 void gridCurrent(V vgk, double aI, double aD, V& ig, V& dig, V& off) {
    const V x = mul(set(9.901), vgk);
    // Not-less-than is the exact opposite of the scalar early return. The cut lies near -3.03 V:
    // at vgk = -4 V, x is -39.6 and the lane stays 0.
    const V on = _mm256_cmp_pd(x, set(-30.0), _CMP_NLT_UQ);
    ig = dig = _mm256_setzero_pd();
    if (!any(on)) return;
    const Ramp r = ramp(x, on, off);
    const V u = div(r.sp, set(9.901));
    // lsp - log(9.901) is log(u), so this is u^0.314 without another log.
    const V q = exp(mul(set(1.314 - 1), sub(r.lsp, set(LN_9901))), on, off);
    ig = zeroUnless(on, mul(set(aI), mul(u, q)));
    dig = zeroUnless(on, mul(mul(set(aD), q), r.sig));
}

KRT_AVX2 void plate12AX7(V vgk, V vpk, V& ip, V& j2, V& j3, V& off) {
    const V x = mul(set(2.02928), add(vgk, div(vpk, set(100.0))));
    // At vpk = 200 V and vgk = -25 V, x is 2.02928 (-25 + 2) = -46.7, below -40, so the current
    // and both slopes stay 0.
    const V on = _mm256_andnot_pd(le(vpk, set(0.0)), _mm256_cmp_pd(x, set(-40.0), _CMP_NLT_UQ));
    ip = j2 = j3 = _mm256_setzero_pd();
    if (!any(on)) return;
    const Ramp r = ramp(x, on, off);
    const V u = div(r.sp, set(2.02928));
    const V p = exp(mul(set(0.26), sub(r.lsp, set(LN_202928))), on, off);
    const V skipE = both(gt(vpk, set(64.0)), lt(x, set(1e9)));
    const V useE = _mm256_andnot_pd(skipE, on);
    // Skipped lanes need E exactly 0 even when a neighbour makes exp run, hence the second
    // masking.
    const V E = any(useE) ? _mm256_andnot_pd(skipE, exp(neg(vpk), useE, off)) : _mm256_setzero_pd();
    const V F = sub(set(1.0), E);
    const V dg = mul(mul(set(0.00254401434), p), r.sig);
    const V up = mul(mul(set(0.002019059), u), p);
    ip = zeroUnless(on, mul(up, F));
    j2 = zeroUnless(on, mul(dg, F));
    j3 = zeroUnless(on, add(mul(div(dg, set(100.0)), F), mul(up, E)));
}

KRT_AVX2 void plate12AU7(V vgk, V vpk, V& ip, V& j2, V& j3, V& off) {
    const V pos = gt(vpk, set(0.0));
    const V f = _mm256_sqrt_pd(add(mul(vpk, vpk), set(992.0)));
    const V g = mul(set(85.3), add(set(0.048239266763145196), div(vgk, f)));
    const V on0 = both(pos, _mm256_cmp_pd(g, set(-40.0), _CMP_NLT_UQ));
    ip = j2 = j3 = _mm256_setzero_pd();
    if (!any(on0)) return;
    const Ramp r = ramp(g, on0, off);
    const V e1 = mul(div(vpk, set(85.3)), r.sp);
    // For a tiny positive vpk the product e1 can underflow to 0, where the scalar law returns
    // zeros. Lanes dropped here get 1 in the log and the divisor below, which avoids log(0) and
    // 0/0.
    const V on = both(on0, gt(e1, set(0.0)));
    const V lv = log(pick(on, div(vpk, set(85.3)), set(1.0)), on, off);
    const V ipOn = mul(exp(mul(set(1.35), add(lv, r.lsp)), on, off), set(1 / 751.3));
    const V dm = div(mul(set(1.35), ipOn), pick(on, e1, set(1.0)));
    const V f3 = mul(mul(f, f), f);
    ip = zeroUnless(on, ipOn);
    j2 = zeroUnless(on, mul(dm, div(mul(vpk, r.sig), f)));
    j3 = zeroUnless(on, mul(sub(div(r.sp, set(85.3)), div(mul(mul(mul(r.sig, vgk), vpk), vpk), f3)), dm));
}

// tube.cpp's group6550 without its final scaling by k.
KRT_AVX2 void space6550(V vgk, V vg2k, V t, V* i, V* J, V& off) {
    gridCurrent(vgk, 0.92 * 0.0006177, 0.92 * 0.0008116578, i[0], J[0], off);
    for (int n = 1; n < 3; ++n) i[n] = _mm256_setzero_pd();
    // J[1] and J[2] keep this 0: the grid current depends on vgk alone.
    for (int n = 1; n < 9; ++n) J[n] = _mm256_setzero_pd();
    const V scr = gt(vg2k, set(1.0));
    const V d = pick(scr, vg2k, set(1.0));
    const V f = _mm256_sqrt_pd(add(mul(d, d), set(3205.1)));
    const V g = mul(set(299.9999313), add(set(0.12974695690507684), div(vgk, f)));
    const V on = _mm256_cmp_pd(g, set(-40.0), _CMP_GE_OQ);
    if (!any(on)) return;
    const Ramp r = ramp(g, on, off);
    const V e1 = mul(div(d, set(299.9999313)), r.sp);
    // e1^1.606514837, with log(e1) summed from the same two parts as in the scalar law; taking the
    // log of e1 itself would round differently.
    const V m = exp(mul(set(1.606514837), add(log(div(d, set(299.9999313)), on, off), r.lsp)), on, off);
    const V dm = div(mul(set(1.606514837), m), e1);
    const V dmGk = mul(dm, div(mul(r.sig, d), f));
    const V f3 = mul(mul(f, f), f);
    const V dmG2k =
        zeroUnless(scr, mul(dm, sub(div(r.sp, set(299.9999313)), div(mul(mul(mul(vgk, r.sig), d), d), f3))));
    const V pos = gt(t, set(0.0));
    // The values for t <= 0. They match B = 1, since (1 + 8.1) / 9484.117311 = 0.00095950, so w2
    // has no step at t = 0.
    V w2 = set(0.0009594988865696032), wp = _mm256_setzero_pd(), dw2 = wp, dwp = wp;
    if (any(both(pos, on))) {
        // A negative t makes the square root NaN, so each result built on it must pass through
        // pos. B is e^-(A^1.5), and 1.5 * 0.069 gives the 0.1035 of its slope dB.
        const V A = mul(set(0.069), t);
        const V sA = _mm256_sqrt_pd(A);
        const V B = exp(mul(neg(A), sA), both(pos, on), off);
        const V dB = mul(mul(set(-0.1035), sA), B);
        w2 = pick(pos, div(add(set(1.0), mul(set(8.1), B)), set(9484.117311)), w2);
        dw2 = zeroUnless(pos, div(mul(set(8.1), dB), set(9484.117311)));
        wp = zeroUnless(pos, add(mul(sub(set(1.0), B), set(0.0011150572434476236)),
                                 div(mul(t, set(0.0004977818974)), set(819.3385653))));
        dwp = zeroUnless(pos, add(mul(set(-0.0011150572434476236), dB), set(6.075411539034998e-7)));
    }
    i[1] = zeroUnless(on, mul(m, w2));
    i[2] = zeroUnless(on, mul(m, wp));
    J[3] = zeroUnless(on, mul(w2, dmGk));
    J[4] = zeroUnless(on, mul(w2, dmG2k));
    J[5] = zeroUnless(on, mul(m, dw2));
    J[6] = zeroUnless(on, mul(wp, dmGk));
    J[7] = zeroUnless(on, mul(wp, dmG2k));
    J[8] = zeroUnless(on, mul(m, dwp));
}

// The np port voltages of each lane's device, read lane by lane (one wide
// load of four narrow stores would wait for them). The scalar laws carry a
// NaN or an infinity through to their results; such lanes are marked off and
// go back to them rather than be followed through each switch.
KRT_AVX2 V ports(int np, const double* v, const int* port, V* in) {
    // All four entries of port must index readable voltages, np in a row, even for a lane whose
    // result goes unused.
    const double *v0 = v + port[0], *v1 = v + port[1], *v2 = v + port[2], *v3 = v + port[3];
    V off = _mm256_setzero_pd();
    for (int n = 0; n < np; ++n) {
        in[n] = _mm256_set_pd(v3[n], v2[n], v1[n], v0[n]);
        // Clearing the sign bit leaves the magnitude; not-less-or-equal to the largest double then
        // holds for infinities and NaN alike.
        off = either(off,
                     _mm256_cmp_pd(_mm256_andnot_pd(set(-0.0), in[n]), set(0x1.fffffffffffffp1023), _CMP_NLE_UQ));
    }
    return off;
}

}  // namespace

// Any type other than DEV_12AU7 is evaluated as a 12AX7, and one call cannot mix the two.
[[gnu::target("avx2")]] int triodes(uint32_t type, const double* v, const int* port, Lanes& q) {
    V in[2];
    V off = ports(2, v, port, in);
    const V vgk = in[0], vpk = in[1];
    const bool au = type == DEV_12AU7;
    V ig, dig, ip, j2, j3;
    gridCurrent(vgk, au ? 0.53 * 0.0006177 : 1.0 * 0.0006177, au ? 0.53 * 0.0008116578 : 1.0 * 0.0008116578, ig,
                dig, off);
    if (au)
        plate12AU7(vgk, vpk, ip, j2, j3, off);
    else
        plate12AX7(vgk, vpk, ip, j2, j3, off);
    _mm256_storeu_pd(q.i[0], ig);
    _mm256_storeu_pd(q.i[1], ip);
    _mm256_storeu_pd(q.J[0], dig);
    _mm256_storeu_pd(q.J[1], _mm256_setzero_pd());
    _mm256_storeu_pd(q.J[2], j2);
    _mm256_storeu_pd(q.J[3], j3);
    // Bit n is lane n's sign bit in off: lane 2 alone gives 4.
    return _mm256_movemask_pd(off);
}

[[gnu::target("avx2")]] int power(const double* v, const int* port, const double* k, Lanes& q) {
    V in[3];
    V off = ports(3, v, port, in);
    V i[3], J[9];
    space6550(in[0], in[1], in[2], i, J, off);
    // Each lane has its own k, applied last and to the grid terms too, as in the scalar law.
    const V kv = _mm256_loadu_pd(k);
    for (int n = 0; n < 3; ++n) _mm256_storeu_pd(q.i[n], mul(i[n], kv));
    for (int n = 0; n < 9; ++n) _mm256_storeu_pd(q.J[n], mul(J[n], kv));
    return _mm256_movemask_pd(off);
}

}  // namespace krt::quad
