// The math a device law (krt/dev/) is written over: a sample type with its
// masks, exp and log, and a hook wherever the audio path's fast forms and
// the C library's yardstick part ways in algorithm. FastMath is one sample on
// the table-driven functions of krt/fastmath.hpp, LaneMath<W>
// (krt/math_lanes.hpp) four or eight lanes of the same operations in the
// same order, so both give the same bits; LibmMath is the yardstick the fast
// forms are tested and timed against. A law takes its math as an object `m`
// (the lanes keep a mask of lanes that fell off the fast path) and calls
// every operation through it. The fast forms are instantiated in
// krt/tube.cpp, krt/tube4.cpp and krt/tube8.cpp, which krt/CMakeLists.txt
// compiles without fused multiply-adds: that keeps the lanes' bits the
// one-sample ones.
#pragma once

#include <cmath>

#include "krt/fastmath.hpp"

// A device law or the math under it: inlined into each evaluation, as one
// long body gives the compiler the whole law to schedule.
#define KRT_LAW [[gnu::always_inline]] inline

namespace krt {

// Smoothed ramp log(1 + e^x) of a law's drive: its value sp, its slope sig
// and, on the fast forms, its log lsp, through which the laws raise it to
// powers.
template <class T>
struct Ramp {
    T sp, sig, lsp;
};

// The ramp on the fast forms, for the lanes of `active`; linear past 35,
// where exp would only add rounding (and later overflow). Only the branches
// some active lane takes are evaluated.
template <class M, class T, class Mask>
KRT_LAW Ramp<T> fastRamp(M& m, T x, Mask active) {
    const Mask big = m.gt(x, 35.0);
    const Mask deep = m.notGe(x, -12.5);
    const Mask linear = m.both(big, active);
    const Mask small = m.andNot(big, active);
    const Mask mid = m.andNot(deep, small);
    Ramp<T> r = {x, m.c(1.0), x};
    if (m.any(linear)) r.lsp = m.log(m.atLeast(x, 35.0), linear);
    if (!m.any(small)) return r;
    const T e = m.exp(m.atMost(x, 35.0), small);
    if (m.any(m.both(deep, small))) {
        // Deep in cut-off (e < 2^-18) the series to e^3 are exact to double
        // precision (the next terms are below 2^-54 relative, or 2^-57
        // absolute for log(sp) = x + log(1 - e/2 + e^2/3) = x - e/2 +
        // 5 e^2/24 - e^3/8), so neither a log nor a division is needed. A
        // cut-off grid, the common case, lives here. A NaN comes here too
        // and stays NaN: the table below must not be indexed with it.
        r.sp = m.pick(deep, e * (1.0 - e * (0.5 - e * (1.0 / 3))), r.sp);
        r.sig = m.pick(deep, e * (1.0 - e * (1.0 - e)), r.sig);
        r.lsp = m.pick(deep, x - e * (0.5 - e * (5.0 / 24)), r.lsp);
    }
    if (m.any(mid)) {
        // log(sp) straight from x; sp and the slope run beside it.
        const T lsp = m.logSoftplus(x);
        const Mask inMid = m.none(m.either(big, deep));
        r.sp = m.pick(inMid, m.exp(lsp, mid), r.sp);
        r.sig = m.pick(inMid, e / (1.0 + e), r.sig);
        r.lsp = m.pick(inMid, lsp, r.lsp);
    }
    return r;
}

// The hooks on the fast forms, over a sample type L with its fast exp, log
// and logSoftplus.
template <class L>
struct Fast : L {
    using T = typename L::T;
    using Mask = typename L::Mask;
    KRT_LAW Ramp<T> ramp(T x, Mask on) { return fastRamp(*this, x, on); }
    // log(sp / scale), given lnScale = log(scale): straight from the ramp's log.
    KRT_LAW static T rampLog(const Ramp<T>& r, T, double lnScale) { return r.lsp - lnScale; }
    // (sp / scale)^p through the ramp's log.
    KRT_LAW T rampPow(const Ramp<T>& r, T u, double lnScale, double p, Mask on) {
        return this->exp(p * rampLog(r, u, lnScale), on);
    }
    // log(a sp) = log(a) + log(sp), so that the log of a runs beside the ramp;
    // e1 = a sp goes unused.
    KRT_LAW T logProduct(T a, const Ramp<T>& r, T, Mask on) { return this->log(a, on) + r.lsp; }
    // x / c as a product by the reciprocal.
    KRT_LAW static T scaleDown(T x, double c) { return x * (1 / c); }
    // a b c / f with the last three first.
    KRT_LAW static T slope(T a, T b, T c, T f) { return a * (b * c / f); }
};

// One sample: the masks are bools, and a lone sample takes its own branch, so
// the clamps that keep the lanes a mask leaves out in range do nothing here.
struct OneSample {
    using T = double;
    using Mask = bool;
    KRT_LAW static double c(double x) { return x; }
    KRT_LAW static bool gt(double a, double b) { return a > b; }
    KRT_LAW static bool lt(double a, double b) { return a < b; }
    KRT_LAW static bool ge(double a, double b) { return a >= b; }
    // The negated tests, true for NaN.
    KRT_LAW static bool notGe(double a, double b) { return !(a >= b); }
    KRT_LAW static bool notLt(double a, double b) { return !(a < b); }
    KRT_LAW static bool notLe(double a, double b) { return !(a <= b); }
    KRT_LAW static bool both(bool a, bool b) { return a && b; }
    KRT_LAW static bool either(bool a, bool b) { return a || b; }
    KRT_LAW static bool andNot(bool a, bool b) { return !a && b; }
    KRT_LAW static bool none(bool a) { return !a; }
    KRT_LAW static bool any(bool a) { return a; }
    KRT_LAW static double pick(bool m, double a, double b) { return m ? a : b; }
    KRT_LAW static double zeroUnless(bool m, double a) { return m ? a : 0.0; }
    KRT_LAW static double atLeast(double x, double) { return x; }
    KRT_LAW static double atMost(double x, double) { return x; }
    KRT_LAW static double sqrt(double x) { return std::sqrt(x); }
};

struct FastOne : OneSample {
    KRT_LAW static double exp(double x, bool = true) { return fm::exp(x); }
    KRT_LAW static double log(double x, bool = true) { return fm::log(x); }
    KRT_LAW static double logSoftplus(double x) { return fm::logSoftplus(x); }
};

// The audio path's math, one sample at a time.
using FastMath = Fast<FastOne>;

// The yardstick: the laws written plainly over the C library's exp, log,
// log1p and pow. Not for the audio path.
struct LibmMath : OneSample {
    KRT_LAW static double exp(double x, bool = true) { return std::exp(x); }
    KRT_LAW static double log(double x, bool = true) { return std::log(x); }
    KRT_LAW static Ramp<double> ramp(double x, bool) {
        if (x > 35) return {x, 1.0, 0.0};
        const double e = std::exp(x);
        return {std::log1p(e), e / (e + 1.0), 0.0};
    }
    KRT_LAW static double rampLog(const Ramp<double>&, double u, double) { return std::log(u); }
    KRT_LAW static double rampPow(const Ramp<double>&, double u, double, double p, bool) { return std::pow(u, p); }
    KRT_LAW static double logProduct(double, const Ramp<double>&, double e1, bool) { return std::log(e1); }
    KRT_LAW static double scaleDown(double x, double c) { return x / c; }
    KRT_LAW static double slope(double a, double b, double c, double f) { return a * b * c / f; }
};

}  // namespace krt
