#include "krt/tube4.hpp"

#include <immintrin.h>

#include "krt/fastmath4.hpp"
#include "krt/tube.hpp"

namespace krt::quad {

namespace {

using namespace fm4;

#define KRT_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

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
    if (any(both(big, active))) r.lsp = log(_mm256_max_pd(x, set(35.0)), both(big, active), off);
    if (!any(small)) return r;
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
    const V on = _mm256_cmp_pd(x, set(-30.0), _CMP_NLT_UQ);
    ig = dig = _mm256_setzero_pd();
    if (!any(on)) return;
    const Ramp r = ramp(x, on, off);
    const V u = div(r.sp, set(9.901));
    const V q = exp(mul(set(1.314 - 1), sub(r.lsp, set(LN_9901))), on, off);
    ig = zeroUnless(on, mul(set(aI), mul(u, q)));
    dig = zeroUnless(on, mul(mul(set(aD), q), r.sig));
}

KRT_AVX2 void plate12AX7(V vgk, V vpk, V& ip, V& j2, V& j3, V& off) {
    const V x = mul(set(2.02928), add(vgk, div(vpk, set(100.0))));
    const V on = _mm256_andnot_pd(le(vpk, set(0.0)), _mm256_cmp_pd(x, set(-40.0), _CMP_NLT_UQ));
    ip = j2 = j3 = _mm256_setzero_pd();
    if (!any(on)) return;
    const Ramp r = ramp(x, on, off);
    const V u = div(r.sp, set(2.02928));
    const V p = exp(mul(set(0.26), sub(r.lsp, set(LN_202928))), on, off);
    const V skipE = both(gt(vpk, set(64.0)), lt(x, set(1e9)));
    const V useE = _mm256_andnot_pd(skipE, on);
    const V E = any(useE) ? _mm256_andnot_pd(skipE, exp(sub(set(0.0), vpk), useE, off)) : _mm256_setzero_pd();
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
    const V on = both(on0, gt(e1, set(0.0)));
    const V lv = log(pick(on, div(vpk, set(85.3)), set(1.0)), on, off);
    const V ipOn = mul(exp(mul(set(1.35), add(lv, r.lsp)), on, off), set(1 / 751.3));
    const V dm = div(mul(set(1.35), ipOn), pick(on, e1, set(1.0)));
    const V f3 = mul(mul(f, f), f);
    ip = zeroUnless(on, ipOn);
    j2 = zeroUnless(on, mul(dm, div(mul(vpk, r.sig), f)));
    j3 = zeroUnless(on, mul(sub(div(r.sp, set(85.3)), div(mul(mul(mul(r.sig, vgk), vpk), vpk), f3)), dm));
}

#undef KRT_AVX2

}  // namespace

[[gnu::target("avx2")]] int triodes(uint32_t type, const double* v, const int* port, Lanes& q) {
    // Read here, lane by lane: one wide load of four narrow stores would wait for them.
    const double *v0 = v + port[0], *v1 = v + port[1], *v2 = v + port[2], *v3 = v + port[3];
    const V vgk = _mm256_set_pd(v3[0], v2[0], v1[0], v0[0]);
    const V vpk = _mm256_set_pd(v3[1], v2[1], v1[1], v0[1]);
    // The scalar laws carry a NaN or an infinity through to their results;
    // such lanes go back to them rather than be followed through each switch.
    const V most = set(0x1.fffffffffffffp1023);
    V off = either(_mm256_cmp_pd(_mm256_andnot_pd(set(-0.0), vgk), most, _CMP_NLE_UQ),
                   _mm256_cmp_pd(_mm256_andnot_pd(set(-0.0), vpk), most, _CMP_NLE_UQ));
    const bool au = type == DEV_12AU7;
    V ig, dig, ip, j2, j3;
    gridCurrent(vgk, au ? 0.53 * 0.0006177 : 1.0 * 0.0006177, au ? 0.53 * 0.0008116578 : 1.0 * 0.0008116578, ig,
                dig, off);
    if (au)
        plate12AU7(vgk, vpk, ip, j2, j3, off);
    else
        plate12AX7(vgk, vpk, ip, j2, j3, off);
    _mm256_storeu_pd(q.ig, ig);
    _mm256_storeu_pd(q.dig, dig);
    _mm256_storeu_pd(q.ip, ip);
    _mm256_storeu_pd(q.dipG, j2);
    _mm256_storeu_pd(q.dipP, j3);
    return _mm256_movemask_pd(off);
}

}  // namespace krt::quad
