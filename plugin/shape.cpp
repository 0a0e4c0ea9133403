/*
 * Shapes the signal on both sides of the amplifiers. normaliseInput sets the input gain from a
 * running peak, shapeOutput multiplies the gliding output level by any fade, and updateMeters
 * publishes readings gathered over many blocks. Gain, fade position and meter count live in the
 * Plugin, so each block continues where the last one stopped.
 */
#include "plugin/shape.hpp"

#include <algorithm>
#include <cmath>

#include "krt/amp.hpp"

void normaliseInput(Plugin* p, float* L, float* R, uint32_t n, bool stereo) {  // [audio]
    if (p->inPeakReset.exchange(false)) p->inPeak.store(0);
    double peak = p->inPeak.load();
    for (uint32_t i = 0; i < n; ++i) {
        double m = std::fabs(double(L[i]));
        if (stereo) m = std::max(m, std::fabs(double(R[i])));
        // The peak takes in the current sample before the gain is worked out: with peak 0.25, a
        // sample of 0.5 raises it to 0.5, and a gain of 2 yields 1.0. Non-finite samples are
        // skipped, since an infinite peak would mute everything after it.
        if (std::isfinite(m) && m > peak) peak = m > 1000 ? 1000 : m;
        // Gain is capped at 100x so that a quiet start is not raised to full scale.
        double k = peak < 0.01 ? 100 : 1 / peak;
        L[i] = float(double(L[i]) * k);
        if (stereo) R[i] = float(double(R[i]) * k);
    }
    p->inPeak.store(peak);
}

void shapeOutput(Plugin* p, float* L, float* R, uint32_t n, bool stereo, int64_t mark) {  // [audio]
    constexpr double PI = 3.141592653589793;
    const double sr = p->sampleRate;
    // One-pole glide with a 20 ms time constant: at 48 kHz it covers about 63% of a level change
    // in 960 samples.
    const double a = 1 - std::exp(-1 / (0.02 * sr));
    double now = p->outGainNow.load();
    // A negative value means no gain is in use yet, so the level starts at its target without a
    // glide.
    double g = now >= 0 ? now : p->outGain;
    for (uint32_t i = 0; i < n; ++i) {
        if (int64_t(i) == mark) {
            // The switched circuit is silent for one alignment delay before it fades in.
            p->fadeLen = std::max<int32_t>(1, int32_t(std::lround(0.004 * sr)));
            p->fadePos = 0;
            p->fadeDir = +1;
            p->fadeHold = 31;
        }
        g += (p->outGain - g) * a;
        double k;
        if (p->fadeDir == 0) {
            k = g;
        } else if (p->fadeHold > 0) {
            --p->fadeHold;
            k = 0;
        } else {
            double x = double(p->fadePos) / p->fadeLen;
            // Raised cosine from 0 to 1, 0.5 at the midpoint. A finished fade-out stays at 1 and
            // so keeps the output silent until a fade-in starts.
            double w = x < 1 ? 0.5 - 0.5 * std::cos(PI * x) : 1;
            if (p->fadePos < p->fadeLen) ++p->fadePos;
            if (p->fadeDir < 0) {
                k = (1 - w) * g;
            } else {
                k = w * g;
                if (p->fadePos >= p->fadeLen) p->fadeDir = 0;
            }
        }
        L[i] = float(double(L[i]) * k);
        if (stereo) R[i] = float(double(R[i]) * k);
    }
    p->outGainNow.store(g);
}

// Six relative swings and the peak output voltage of one amplifier; the
// amplifier's accumulators start again from zero.
static void readMeters(krt::Amp& a, double v[6], double& peak) {  // [audio]
    const double* ref = a.coreMix < 1 ? a.refFull : a.refPre;
    for (int k = 0; k < 6; ++k) {
        // The 0.1 floor keeps a reference near zero from blowing up the reading.
        v[k] = a.meterAcc[k] / std::max(std::fabs(ref[k]), 0.1);
        a.meterAcc[k] = 0;
    }
    peak = a.outPeakV;
    a.outPeakV = 0;
}

void updateMeters(Plugin* p, uint32_t n, bool runRight) {  // [audio]
    p->meterCount += int32_t(n);
    // Tested once per block: at 48 kHz, blocks of 1024 publish after 5120 samples, not 4800.
    if (p->meterCount < p->sampleRate / 10) return;
    p->meterCount = 0;
    double v[6], peak;
    readMeters(*p->ampL, v, peak);
    if (runRight) {
        double w[6], peakR;
        readMeters(*p->ampR, w, peakR);
        for (int k = 0; k < 6; ++k) v[k] = std::max(v[k], w[k]);
        peak = std::max(peak, peakR);
    }
    for (int k = 0; k < 4; ++k) p->meters[k].store(v[k]);
    p->meters[4].store(std::max(v[4], v[5]));
    const krt::Amp& a = *p->ampL;
    const krt::Setting& s = a.coreMix < 1 ? a.fullCore.setting : a.preCore.setting;
    double rLoad = s.tap2 ? 2 : 4;
    // Mean power of a sine with this peak: 40 V into 4 ohms gives 200 W.
    p->meters[5].store(a.preampTap ? 0 : peak * peak * 0.5 / rLoad);
}
