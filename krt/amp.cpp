#include "krt/amp.hpp"

#include <algorithm>
#include <cmath>

#include "dk/smallsig.hpp"

namespace krt {

namespace {

constexpr double TAP_GAIN = 164.66;  // V(PO) to the speaker-tap scale of the full amplifier
constexpr double SQRT_HALF = 0.7071067811865476;
constexpr double FULL_SCALE_4 = 60.0;               // 60 V peak on 4 ohms
constexpr double FULL_SCALE_2 = 42.42640687119285;  // the same power on 2 ohms
constexpr double PI = 3.141592653589793;

double toward(double v, double goal, double d) {
    if (v < goal) return std::min(goal, v + d);
    if (v > goal) return std::max(goal, v - d);
    return v;
}

// On four chains: one would make every core sample wait out a chain of
// dependent additions as long as the filter before the solver could start.
double dot4(const double* a, const double* b, int n) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < n; ++k) s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
}

}  // namespace

double stepCore(Core& c, double x) {
    double u[NIN];
    c.inputs(x, u);
    double y = 0;
    c.runner.step(u, &y, 1);
    return y;
}

spkv::Params cabinetParams() {
    spkv::Params p;
    p.re = 6.0;
    p.le = 1e-4;
    p.r2 = 20;
    p.fres = 49.8;
    p.qms = 4.0;
    p.qes = 0.896;
    p.vas = 40;
    p.vb = 32;
    p.lpHz = 7000;
    p.lpQ = 0.7;
    p.peaks.clear();
    p.hpHz = 0;
    p.hpQ = 0.7;
    return p;
}

void Amp::init(double rate, int os, const Parts& p, const Setting& s, const std::atomic<bool>* cancel) {
    sampleRate = rate;
    oversampling = std::max(1, os);
    parts = p;
    target = s;
    const double R = sampleRate * oversampling;

    Setting sFull = s;
    sFull.preampOnly = false;
    fullCore.init(R, parts, sFull);
    fullCore.settleToRest(cancel);

    // DC picture of the settled amplifier, used to start the preamp-only network.
    double u[NIN];
    fullCore.inputsHeld(0.0, u);
    std::vector<double> uDc(u, u + NIN);
    std::vector<double> vDc =
        dk::nodeVoltages(fullCore.net, fullCore.fs, fullCore.runner.history(), uDc, fullCore.runner.i);
    parts.vBpPre = s.supply <= 0 ? parts.vBp : vDc.at(fullCore.net.nodes.at("B343"));

    Setting sPre = s;
    sPre.preampOnly = true;
    preCore.init(R, parts, sPre);
    preCore.seed(mapByName(preCore.net, fullCore.net, vDc));
    preCore.settleToRest(cancel);

    filter.design(cabinetParams(), R);
    // The snapshots carry the designed filter and tap gain as well, so that a
    // core restored from one still answers the response plot correctly.
    for (Core* c : {&fullCore, &preCore}) {
        c->filter = filter;
        c->tapGain = TAP_GAIN;
    }
    fullSnap = fullCore;
    preSnap = preCore;

    if (oversampling > 1) setupOversampling();
    ready = true;
}

void Amp::process(float* samples, int count) {
    if (!ready) {
        std::fill(samples, samples + std::max(0, count), 0.0f);
        return;
    }
    for (int n = 0; n < count; ++n) {
        const double x = inputOf(samples[n]);
        double t;
        if (oversampling == 1) {
            glideTick();
            t = run1(x);
        } else {
            t = runOversampled(x);
        }
        bool restarted = false;
        samples[n] = outputOf(t, restarted);
    }
}

double Amp::inputOf(float s) const {
    double x = 0;
    if (std::isfinite(s)) {
        x = static_cast<double>(s) * inputLevel;
        if (!(x == x)) x = 0;
        x = std::clamp(x, -20.0, 20.0);
    }
    return x;
}

float Amp::outputOf(double t, bool& restarted) {
    double out = 0;
    if (std::fabs(t) < 10) {
        out = t;
    } else if (holdOff <= 0) {
        restart();
        restarted = true;
    }
    if (holdOff > 0) --holdOff;
    return static_cast<float>(out);
}

bool Amp::glideStep() {
    const double R = sampleRate * oversampling;
    const double a = 1 - std::exp(-64 / (0.015 * R));
    const double am = 1 - std::exp(-64 / (0.3 * R));
    const Core& C = coreMix >= 1 ? preCore : fullCore;
    Setting s = C.setting;
    bool changed = false;
    auto move = [&](double& cur, double goal, double rate, double snap) {
        if (cur == goal) return;
        double diff = goal - cur;
        cur = std::fabs(diff) <= snap ? goal : cur + rate * diff;
        changed = true;
    };
    move(s.gain, target.gain, a, 1e-4);
    move(s.bass, target.bass, a, 1e-4);
    move(s.mid, target.mid, a, 1e-4);
    move(s.treble, target.treble, a, 1e-4);
    move(s.master, target.master, a, 1e-4);
    move(s.mismatch, target.mismatch, am, 1e-5);
    if (!changed) return false;
    if (coreMix < 1) {
        s.preampOnly = false;
        fullCore.apply(s);
    }
    if (coreMix > 0) {
        s.preampOnly = true;
        preCore.apply(s);
    }
    return true;
}

void Amp::restart() {
    Setting s = coreMix < 1 ? fullCore.setting : preCore.setting;
    if (coreMix < 1) {
        fullCore = fullSnap;
        s.preampOnly = false;
        fullCore.apply(s);
        for (int k = 0; k < 6; ++k) refFull[k] = fullCore.meter(k);
    }
    if (coreMix > 0) {
        preCore = preSnap;
        s.preampOnly = true;
        preCore.apply(s);
        for (int k = 0; k < 6; ++k) refPre[k] = preCore.meter(k);
    }
    std::fill(upRing.begin(), upRing.end(), 0.0);
    std::fill(downRing.begin(), downRing.end(), 0.0);
    filter.clear();
    holdOff = static_cast<int>(0.1 * sampleRate);
}

double Amp::run1(double x) {
    beginRun();
    double F = 0, P = 0;
    if (coreMix < 1) F = stepCore(fullCore, x);
    if (coreMix > 0) P = stepCore(preCore, x);
    return endRun(F, P);
}

bool Amp::beginRun() {
    const double d = 1 / (0.02 * fullCore.fs);
    const bool swapped = (preampTap && coreMix == 0) || (!preampTap && coreMix == 1);

    if (preampTap && coreMix == 0) {
        preCore = preSnap;
        Setting s = fullCore.setting;
        s.preampOnly = true;
        preCore.apply(s);
        for (int k = 0; k < 6; ++k) refPre[k] = preCore.meter(k);
    }
    if (!preampTap && coreMix == 1) {
        fullCore = fullSnap;
        Setting s = preCore.setting;
        s.preampOnly = false;
        fullCore.apply(s);
        for (int k = 0; k < 6; ++k) refFull[k] = fullCore.meter(k);
    }
    coreMix = toward(coreMix, preampTap ? 1 : 0, d);
    speakerMix = toward(speakerMix, speaker ? 1 : 0, d);
    poweredGain = toward(poweredGain, powered ? 1 : 0, d);
    return swapped;
}

double Amp::endRun(double F, double P) {
    const Setting& consulted = coreMix < 1 ? fullCore.setting : preCore.setting;
    const bool tap2 = consulted.tap2 == 1;
    double G = 0;
    if (coreMix > 0) G = TAP_GAIN * P * (tap2 ? SQRT_HALF : 1.0);
    const double H = F + (G - F) * coreMix;

    double candidate;
    if (coreMix >= 1) {
        for (int k = 0; k < 3; ++k) meterAcc[k] = std::max(meterAcc[k], std::fabs(preCore.meter(k) - refPre[k]));
        candidate = std::fabs(G);
    } else {
        for (int k = 0; k < 6; ++k) meterAcc[k] = std::max(meterAcc[k], std::fabs(fullCore.meter(k) - refFull[k]));
        candidate = std::fabs(F);
    }
    outPeakV = std::max(outPeakV, candidate);

    // The filter runs every sample, speaker on or off, so that switching it
    // on blends in an already running filter.
    const double K = filter.cascade(H);

    const double S = tap2 ? FULL_SCALE_2 : FULL_SCALE_4;
    return poweredGain * (H + speakerMix * (K * filter.gain - H)) / S;
}

// Kaiser-windowed sinc, beta 8, cut off at 0.49 of the host rate: flat
// within 0.02 dB to 20 kHz at a 48 kHz host and more than 80 dB down from
// 28 kHz, the lowest frequency that folds back below 20 kHz. The length
// keeps the two filters' delay at exactly the 31 host samples the plug-in
// reports, so no factor moves the output against 1x.
void Amp::setupOversampling() {
    const int M = oversampling;
    const int N = 32 * M - 1;
    firLen = N;
    fir.assign(N, 0.0);
    const double fc = 0.49 / M, beta = 8.0;
    auto i0 = [](double v) {  // modified Bessel function of order 0, by its series
        double sum = 1, term = 1;
        for (int k = 1; k < 40; ++k) {
            term *= v * v / (4.0 * k * k);
            sum += term;
        }
        return sum;
    };
    double sum = 0;
    for (int i = 0; i < N; ++i) {
        double m = i - (N - 1) / 2.0, r = 2.0 * i / (N - 1) - 1;
        double w = i0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / i0(beta);
        fir[i] = m == 0 ? 2 * fc * w : std::sin(2 * PI * fc * m) / (PI * m) * w;
        sum += fir[i];
    }
    for (double& h : fir) h /= sum;
    poly.assign(static_cast<size_t>(M) * 32, 0.0);
    for (int r = 0; r < M; ++r)
        for (int c = 0; c < 32; ++c) {
            int i = r + c * M;
            poly[r * 32 + c] = i < N ? fir[i] : 0.0;
        }
    // Each phase sums to 1/M, so that a constant input stays constant at the
    // internal rate: the window leaves the phases' sums apart by parts in
    // 1e5, a pattern at the host's rate that the amplifier's gain carries
    // and the solver's extrapolated start cannot follow.
    for (int r = 0; r < M; ++r) {
        double g = 0;
        for (int c = 0; c < 32; ++c) g += poly[r * 32 + c];
        for (int c = 0; c < 32; ++c) poly[r * 32 + c] /= g * M;
    }
    upRing.assign(64, 0.0);
    downRing.assign(2 * static_cast<size_t>(N), 0.0);
    upPos = 0;
    downPos = 0;
}

double Amp::runOversampled(double x) {
    upPush(x);
    double out = 0;
    for (int r = 0; r < oversampling; ++r) {
        const double in = upIn(r);
        glideTick();
        downPush(run1(oversampling * in), r, out);
    }
    return out;
}

void Amp::upPush(double x) {
    upPos = (upPos + 31) % 32;
    upRing[upPos] = x;
    upRing[upPos + 32] = x;
}

double Amp::upIn(int r) const { return dot4(poly.data() + r * 32, upRing.data() + upPos, 32); }

void Amp::downPush(double y, int r, double& out) {
    const int N = firLen;
    downPos = downPos == 0 ? N - 1 : downPos - 1;
    downRing[downPos] = y;
    downRing[downPos + N] = y;
    if (r == oversampling - 2) out += dot4(downRing.data() + downPos, fir.data(), N);
}

}  // namespace krt
