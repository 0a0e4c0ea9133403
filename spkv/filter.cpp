#include "spkv/filter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace spkv {

namespace {

constexpr double PI = std::numbers::pi;

// Bilinear transform of an analog polynomial pair of order n (2 or 3): each
// power s^k becomes K^k (1 - z^-1)^k (1 + z^-1)^(n-k), K = 2 fs.
template <int N>
void bilinearN(const double* num, const double* den, double sampleRate, double* b, double* a) {
    static constexpr double BASIS2[3][3] = {{1, 2, 1}, {1, 0, -1}, {1, -2, 1}};
    static constexpr double BASIS3[4][4] = {{1, 3, 3, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -3, 3, -1}};
    const double K = 2.0 * sampleRate;
    double bn[N + 1] = {};
    double an[N + 1] = {};
    double Kk = 1.0;
    for (int k = 0; k <= N; ++k) {
        for (int j = 0; j <= N; ++j) {
            const double basis = N == 2 ? BASIS2[k][j] : BASIS3[k][j];
            bn[j] += num[k] * Kk * basis;
            an[j] += den[k] * Kk * basis;
        }
        Kk *= K;
    }
    const double a0 = an[0];
    for (int j = 0; j <= N; ++j) {
        b[j] = bn[j] / a0;
        a[j] = an[j] / a0;
    }
}

void setSection2(IIR& s, const double num[3], const double den[3], double sampleRate) {
    s = IIR{};
    s.order = 2;
    bilinear(num, den, sampleRate, s.b, s.a);
}

}  // namespace

void bilinear(const double num[3], const double den[3], double sampleRate, double b[3], double a[3]) {
    bilinearN<2>(num, den, sampleRate, b, a);
}

std::complex<double> sectionResponse(const IIR& s, std::complex<double> zInv) {
    if (s.order <= 0) return 1.0;
    std::complex<double> num = 0.0, den = 0.0, zk = 1.0;
    for (int k = 0; k <= s.order && k < 5; ++k) {
        num += s.b[k] * zk;
        den += s.a[k] * zk;
        zk *= zInv;
    }
    return num / den;
}

void Filter::design(const Params& params, double sampleRate) {
    p = params;
    fs = sampleRate;

    // Driver in its box: cone acceleration of a voltage-driven driver,
    // Cmes s Zm / (re + ZL + Zm), with the box stiffening the suspension.
    const double k = p.vb > 0 ? std::sqrt(p.vas / p.vb + 1.0) : 1.0;
    const double fc = p.fres * k;
    const double qe = p.qes * k;
    const double res = k * p.qms * p.re / qe;
    const double w = 2.0 * PI * fc;
    const double cmes = qe / (w * p.re);
    const double lces = 1.0 / (w * w * cmes);
    const double re = p.re, le = p.le, r2 = p.r2;
    const double num3[4] = {0.0, 0.0, r2 * res * lces * cmes, le * res * lces * cmes};
    const double den3[4] = {
        r2 * re * res,
        r2 * res * lces + r2 * re * lces + re * res * le + r2 * res * le,
        re * lces * le + res * lces * le + r2 * lces * le + r2 * re * res * lces * cmes,
        (re + r2) * le * res * lces * cmes,
    };
    drv = IIR{};
    drv.order = 3;
    bilinearN<3>(num3, den3, sampleRate, drv.b, drv.a);

    // The prewarp maps the corner through tan(), which turns negative (an
    // unstable section) once the corner passes Nyquist; low sample rates get
    // the corner held just below it instead.
    lp = IIR{};
    if (p.lpHz > 0) {
        const double lpHz = p.lpHz < 0.45 * sampleRate ? p.lpHz : 0.45 * sampleRate;
        const double wl = 2.0 * PI * lpHz;
        const double wp = 2.0 * sampleRate * std::tan(wl / (2.0 * sampleRate));
        const double num[3] = {wp * wp, 0.0, 0.0};
        const double den[3] = {wp * wp, wp / p.lpQ, 1.0};
        setSection2(lp, num, den, sampleRate);
    }

    // Not prewarped: the bilinear map keeps any positive corner stable.
    hp = IIR{};
    if (p.hpHz > 0) {
        const double wh = 2.0 * PI * p.hpHz;
        const double num[3] = {0.0, 0.0, 1.0};
        const double den[3] = {wh * wh, wh / p.hpQ, 1.0};
        setSection2(hp, num, den, sampleRate);
    }

    extra.clear();
    for (const auto& [f, q, dB] : p.peaks) {
        const double half = 2.0 * PI * f / (2.0 * sampleRate);
        const double t = half < 1.5 ? std::tan(half) : 14.101419947171719;  // tan 1.5
        const double wp = 2.0 * sampleRate * t;
        const double A = std::pow(10.0, dB / 40.0);
        const double num[3] = {wp * wp, wp * A / q, 1.0};
        const double den[3] = {wp * wp, wp / (q * A), 1.0};
        IIR s;
        setSection2(s, num, den, sampleRate);
        extra.push_back(s);
    }

    // Unity at 1 kHz. Below 4 kHz that point lies near or past Nyquist, where
    // the low-pass has its zero and the driver aliases towards DC: at 1 or 2 kHz
    // the gain came out infinite and muted the amplifier even with the speaker
    // off. There a quarter of the rate, inside the pass band, is used instead.
    gain = 1.0;
    gain = 1.0 / std::abs(response(std::min(1000.0, 0.25 * sampleRate)));

    clear();
}

void Filter::clear() {
    for (IIR* s : {&drv, &lp, &hp})
        for (double& v : s->z) v = 0;
    for (IIR& s : extra)
        for (double& v : s.z) v = 0;
}

std::complex<double> Filter::response(double hz) const {
    const std::complex<double> zInv = std::polar(1.0, -2.0 * PI * hz / fs);
    std::complex<double> h = gain;
    for (const IIR* s : {&drv, &lp, &hp}) h *= sectionResponse(*s, zInv);
    for (const IIR& s : extra) h *= sectionResponse(s, zInv);
    return h;
}

}  // namespace spkv
