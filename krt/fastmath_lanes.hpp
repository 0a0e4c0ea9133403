// fastmath.hpp's exp, log and log-of-ramp on the lanes of a width type W
// (krt/simd4.hpp, krt/simd8.hpp), for the device laws that evaluate several
// tubes at once. Each lane does the scalar function's operations in its
// order, with no fused multiply-add, so a lane gives the scalar function's
// bits wherever that one stays on its fast path. Where it would call the C
// library instead, a lane's result means nothing: the functions add such
// lanes to `off` and the caller evaluates them again with the scalar law.
// Every table read stays in bounds whatever the input.
// Include only inside a target region of the one width its file
// instantiates (see krt/tube4.cpp), after that width's header.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "krt/fastmath.hpp"

// Inlined into the lane code of the including file's target.
#define KRT_LANES [[gnu::always_inline]] inline

namespace krt::fml {

// Lanes of `active` whose x lies outside [lo, hi] (or is NaN), added to off.
template <class W, class V = typename W::V>
KRT_LANES void outside(V x, double lo, double hi, V active, V& off) {
    off = W::either(off, W::andNot(W::within(x, W::set(lo), W::set(hi)), active));
}

// e^x for -708 <= x <= 709, and 0 below -746 as the scalar function gives.
template <class W, class V = typename W::V>
KRT_LANES V exp(V x, V active, V& off) {
    using namespace fm::detail;
    using I = typename W::I;
    const V zero = W::template cmp<_CMP_LT_OQ>(x, W::set(-746.0));
    outside<W>(x, -708, 709, W::andNot(zero, active), off);
    constexpr double N_LN2 = 0x1.71547652b82fep+7;
    constexpr double LN2N_HI = 0x1.62e42fefa0000p-8;
    constexpr double LN2N_LO = 0x1.cf79abc9e3b3ap-47;
    constexpr double SHIFT = 0x1.8p52;
    V kd = W::add(W::mul(x, W::set(N_LN2)), W::set(SHIFT));
    const I ki = W::bitsOf(kd);
    kd = W::sub(kd, W::set(SHIFT));
    const V r = W::sub(W::sub(x, W::mul(kd, W::set(LN2N_HI))), W::mul(kd, W::set(LN2N_LO)));
    const typename W::Idx n = W::lanesOf(W::and64(ki, W::set64(127)));
    const I tab = W::build64([&](int k) { return static_cast<long long>(EXP_TAB[n.at[k]]); });
    const V scale = W::fromBits(W::add64(tab, W::template shl64<45>(ki)));
    const V r2 = W::mul(r, r);
    const V p = W::add(W::add(r, W::mul(r2, W::add(W::set(0.5), W::mul(r, W::set(1.0 / 6))))),
                       W::mul(W::mul(r2, r2), W::add(W::set(1.0 / 24), W::mul(r, W::set(1.0 / 120)))));
    return W::andNot(zero, W::add(scale, W::mul(scale, p)));
}

// Natural logarithm for 2^-1022 <= x < 2^1023.
template <class W, class V = typename W::V>
KRT_LANES V log(V x, V active, V& off) {
    using namespace fm::detail;
    using I = typename W::I;
    const V in = W::both(W::template cmp<_CMP_GE_OQ>(x, W::set(0x1p-1022)),
                         W::template cmp<_CMP_LT_OQ>(x, W::set(0x1p1023)));
    off = W::either(off, W::andNot(in, active));
    constexpr double LN2_HI = 0x1.62e42fefa3800p-1;
    constexpr double LN2_LO = 0x1.ef35793c76730p-45;
    const I ix = W::bitsOf(x);
    const I tmp = W::sub64(ix, W::set64(0x3fe6000000000000));
    const I i = W::and64(W::template shr64<45>(tmp), W::set64(127));
    // The exponent field of tmp as a signed 12-bit number, made a double
    // exactly through the bits of 2^52 + e.
    const I e = W::template shr64<52>(tmp);
    const V eD = W::sub(W::fromBits(W::or64(e, W::set64(0x4330000000000000))), W::set(0x1p52));
    const V k = W::sub(eD, W::both(W::template cmp<_CMP_GE_OQ>(eD, W::set(2048)), W::set(4096)));
    const V z = W::fromBits(W::sub64(ix, W::and64(tmp, W::set64(static_cast<long long>(uint64_t{0xfff} << 52)))));
    const typename W::Idx n = W::lanesOf(i);
    const auto at = W::rows([&](int q) { return &LOG_TAB[n.at[q]]; });
    V c, invc;
    W::pairs([&](int q) { return &at(q)->c; }, c, invc);
    const V logc = W::build([&](int q) { return at(q)->logc; });
    const V r = W::mul(W::sub(z, c), invc);
    const V r2 = W::mul(r, r);
    const V p =
        W::mul(r2, W::add(W::add(W::set(-0.5), W::mul(r, W::set(1.0 / 3))),
                          W::mul(r2, W::add(W::add(W::set(-0.25), W::mul(r, W::set(0.2))),
                                            W::mul(r2, W::add(W::set(-1.0 / 6), W::mul(r, W::set(1.0 / 7))))))));
    const V hi = W::add(W::mul(k, W::set(LN2_HI)), logc);
    const V y = W::add(hi, r);
    return W::add(y, W::add(W::add(W::sub(hi, y), r), W::add(W::mul(k, W::set(LN2_LO)), p)));
}

// log(log(1 + e^x)) for -12.5 <= x <= 35; other lanes are clamped into the
// table and give nothing meaningful.
template <class W, class V = typename W::V>
KRT_LANES V logSoftplus(V xIn) {
    using namespace fm::detail;
    const V x = W::min(W::max(xIn, W::set(-12.5)), W::set(35.0));
    constexpr double SHIFT = 0x1.8p52;
    const V kd = W::add(W::mul(x, W::set(4.0)), W::set(SHIFT));
    const typename W::I i = W::sub64(W::bitsOf(kd), W::set64(0x4338000000000000 + LSP_LO));
    const V t = W::sub(x, W::mul(W::sub(kd, W::set(SHIFT)), W::set(0.25)));
    const typename W::Idx n = W::lanesOf(i);
    V c[10];
    const auto row = W::rows([&](int q) { return LSP_TAB[n.at[q]]; });
    W::quads(row, c);
    W::quads([&](int q) { return row(q) + 4; }, c + 4);
    W::pairs([&](int q) { return row(q) + 8; }, c[8], c[9]);
    const V t2 = W::mul(t, t);
    const V t4 = W::mul(t2, t2);
    const V lo = W::add(W::add(c[0], W::mul(c[1], t)), W::mul(t2, W::add(c[2], W::mul(c[3], t))));
    const V mid = W::add(W::add(c[4], W::mul(c[5], t)), W::mul(t2, W::add(c[6], W::mul(c[7], t))));
    const V hi = W::add(c[8], W::mul(c[9], t));
    return W::add(lo, W::mul(t4, W::add(mid, W::mul(t4, hi))));
}

}  // namespace krt::fml
