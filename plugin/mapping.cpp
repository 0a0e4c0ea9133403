// From the 22 parameter values to what the amplifier model understands.
#include <cmath>

#include "krt/amp.hpp"
#include "plugin/osfactor.hpp"
#include "plugin/paramtable.hpp"
#include "plugin/plugin.hpp"

static long rounded(double v) {  // [any]
    // Parameters are kept inside their (small) ranges, so lround cannot overflow.
    return std::lround(v);
}

krt::Setting Plugin::target() const {  // [any]
    double v[NPARAM];
    for (int i = 0; i < NPARAM; ++i) v[i] = params[i].load();
    krt::Setting s;
    s.gain = v[P_GAIN] / 10;
    s.bass = v[P_BASS] / 10;
    s.mid = v[P_MID] / 10;
    s.treble = v[P_TREBLE] / 10;
    s.master = v[P_MASTER] / 10;
    s.freq = stepIndex(v[P_FREQ], 5);
    s.ultraLo = v[P_ULTRA_LO] > 0.5;
    s.ultraHi = v[P_ULTRA_HI] > 0.5;
    s.jack15 = rounded(v[P_JACK]) > 0;
    s.tap2 = rounded(v[P_OUT_TAP]) > 0;
    long t = rounded(v[P_TAPER]);
    s.taper = t >= 2 ? 2 : t == 1 ? 1 : 0;
    s.supply = 0;  // reaches an amplifier only through its configuration key
    s.balOut = rounded(v[P_BAL_OUT]) > 0;
    double m = v[P_MISMATCH];
    s.mismatch = m > 0 && m < 10 ? m / 100 : (m > 0 || m != m) ? 0.10 : 0.0;
    s.preampOnly = false;
    return s;
}

int32_t Plugin::cfgWant() const {  // [any]
    long ps = rounded(params[P_SUPPLY].load());
    int s = ps == 1 ? 1 : ps >= 2 ? 2 : 0;
    int b = rounded(params[P_BAL_OUT].load()) > 0 ? 1 : 0;
    // The units digit is the factor that runs, so that choices the host's rate
    // limits to the same factor share one amplifier.
    int m = osf::running(osf::chosen(params[P_OVERSAMPLING].load()), sampleRate);
    return m + 10 * (2 * s + b);
}

void Plugin::snapshot(double out[NPARAM]) const {  // [any]
    for (int i = 0; i < NPARAM; ++i) out[i] = params[i].load();
    // Input level, output level and input reference act outside the settled circuit.
    out[P_IN_LEVEL] = out[P_OUT_LEVEL] = out[P_INPUT_REF] = 0;
}

static void refreshRefs(krt::Amp& a, bool full, bool pre) {  // [audio] or [builder]
    for (int k = 0; k < 6; ++k) {
        if (full) a.refFull[k] = a.fullCore.meter(k);
        if (pre) a.refPre[k] = a.preCore.meter(k);
    }
}

static bool sameSwitches(const krt::Setting& x, const krt::Setting& y) {  // [any]
    return x.freq == y.freq && x.ultraLo == y.ultraLo && x.ultraHi == y.ultraHi && x.jack15 == y.jack15 &&
           x.tap2 == y.tap2 && x.taper == y.taper;
}

void Plugin::applyTo(krt::Amp& amp, bool full) const {  // [audio] or [builder]
    amp.powered = true;
    amp.inputLevel = params[P_IN_LEVEL].load() / 1000;
    amp.speaker = params[P_SPEAKER].load() > 0.5;
    amp.preampTap = params[P_SIGNAL_TAP].load() > 0.5;

    const krt::Core& inUse = amp.coreMix < 1 ? amp.fullCore : amp.preCore;
    krt::Setting s = target();
    s.supply = inUse.setting.supply;
    s.balOut = inUse.setting.balOut;
    s.preampOnly = false;
    amp.target = s;

    if (!sameSwitches(s, inUse.setting)) {
        // Switches change at once (behind the caller's fade); knobs glide inside the amp.
        krt::Setting s2 = inUse.setting;
        s2.freq = s.freq;
        s2.ultraLo = s.ultraLo;
        s2.ultraHi = s.ultraHi;
        s2.jack15 = s.jack15;
        s2.tap2 = s.tap2;
        s2.taper = s.taper;
        bool useFull = amp.coreMix < 1;
        bool usePre = amp.coreMix > 0;
        if (useFull) {
            s2.preampOnly = false;
            amp.fullCore.apply(s2);
        }
        if (usePre) {
            s2.preampOnly = true;
            amp.preCore.apply(s2);
        }
        refreshRefs(amp, useFull, usePre);
    }

    if (full) {
        amp.coreMix = amp.preampTap ? 1 : 0;
        amp.speakerMix = amp.speaker ? 1 : 0;
        bool useFull = amp.coreMix < 1;
        bool usePre = amp.coreMix > 0;
        krt::Setting t = amp.target;
        if (useFull) {
            t.preampOnly = false;
            amp.fullCore.apply(t);
        }
        if (usePre) {
            t.preampOnly = true;
            amp.preCore.apply(t);
        }
        refreshRefs(amp, useFull, usePre);
        amp.poweredGain = amp.powered ? 1 : 0;
        amp.rampCount = 0;
    }
}
