// How close the plug-in's output comes to the amplifier, measured through
// the built .clap as a host plays it (256-frame blocks, the reported latency
// dropped):
//   plugin_fidelity alias [--rate HZ] [--os 0..3] [--note HZ] [--lead S] [--level MV]
//     A steady sine at half of full scale, Gain 10, Master 7, fixed input
//     reference: the energy of the in-band (20 Hz - 20 kHz) components that
//     are not harmonics of the note against the harmonics' energy, over the
//     one second after --lead seconds (default 3; the tube mismatch glides
//     in over the first ones). A clean amplifier gives only harmonics: the
//     rest is aliasing.
//   plugin_fidelity slap [--os 0..3] [--level MV] [--ref HZ]
//     The solver benchmark's slap line (synthesised at 48 kHz, band-limited
//     to 18 kHz) at a 48 kHz host against the same line taken up to the
//     reference host rate (default 768 kHz) and rendered there: the
//     difference of the two below 16 kHz, in dB under the reference's
//     energy there.
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/krt/slap.hpp"
#include "plugin/paramid.hpp"
#include "tools/host/host.hpp"
#include "tools/plot/bands.hpp"

namespace {

constexpr uint32_t BLOCK = 256;
constexpr double PI = 3.141592653589793;

struct Args {
    std::string what = "alias";
    double rate = 48000, note = 1234, lead = 3, level = 1000, ref = 768000;
    int os = 0;
};

// Renders x through a fresh instance at rate; the output is aligned with x.
std::vector<float> render(khost::Module& m, double rate, int os, double levelMv, const std::vector<float>& x) {
    khost::Instance inst(m);
    inst.create();
    khost::EventList ev;
    ev.value(P_GAIN, 10);
    ev.value(P_MASTER, 7);
    ev.value(P_IN_LEVEL, levelMv);
    ev.value(P_INPUT_REF, 1);
    ev.value(P_OVERSAMPLING, os);
    inst.flush(&ev, nullptr);
    if (!inst.activate(rate, 1, BLOCK)) {
        std::fprintf(stderr, "the plug-in refused %g Hz\n", rate);
        std::exit(1);
    }
    inst.startProcessing();
    const size_t lat = inst.latency().value_or(0);
    khost::Bus in = khost::Bus::floats(1, BLOCK), out = khost::Bus::floats(1, BLOCK);
    std::vector<float> y(x.size(), 0.0f);
    for (size_t done = 0; done < x.size() + lat; done += BLOCK) {
        for (uint32_t k = 0; k < BLOCK; ++k) in.f32[0][k] = done + k < x.size() ? x[done + k] : 0.0f;
        inst.process(BLOCK, &in, &out);
        for (uint32_t k = 0; k < BLOCK; ++k)
            if (done + k >= lat && done + k - lat < y.size()) y[done + k - lat] = out.f32[0][k];
    }
    inst.stopProcessing();
    inst.deactivate();
    return y;
}

// Energy at an exact bin (b cycles over y's length), by Goertzel.
double binEnergy(const float* y, size_t n, double b) {
    const double c = 2 * std::cos(2 * PI * b / double(n));
    double s1 = 0, s2 = 0;
    for (size_t k = 0; k < n; ++k) {
        const double s0 = y[k] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

int alias(khost::Module& m, const Args& a) {
    const size_t n = size_t(a.rate);  // one second: the note's every harmonic falls on a bin
    std::vector<float> x(size_t(a.lead * a.rate) + n);
    for (size_t k = 0; k < x.size(); ++k) x[k] = float(0.5 * std::sin(2 * PI * a.note * double(k) / a.rate));
    std::vector<float> y = render(m, a.rate, a.os, a.level, x);
    const float* w = y.data() + (y.size() - n);
    double harm = 0, other = 0;
    for (int b = 20; b <= 20000; ++b) {
        const double r = b / a.note;
        (std::fabs(r - std::round(r)) * a.note < 0.5 ? harm : other) += binEnergy(w, n, b);
    }
    std::printf("alias: host %g Hz, oversampling choice %d, note %g Hz: inharmonic %.1f dB\n", a.rate, a.os,
                a.note, 10 * std::log10(other / harm));
    return 0;
}

// Spectrum of n samples from start under a Hann window, first keep bins.
std::vector<std::complex<double>> spectrum(const std::vector<float>& y, size_t start, size_t n, size_t keep) {
    std::vector<std::complex<double>> z(n);
    for (size_t k = 0; k < n; ++k) z[k] = (0.5 - 0.5 * std::cos(2 * PI * double(k) / double(n))) * y[start + k];
    kplot::fft(z);
    z.resize(keep);
    return z;
}

// x (at 48 kHz) taken up by factor u (1: only filtered) through a long
// Kaiser-windowed sinc cut off at hz, zero phase.
std::vector<float> upsample(const std::vector<float>& x, int u, double hz) {
    const int half = 64 * u;
    std::vector<double> h(size_t(2 * half + 1));
    const double beta = 10, fc = hz / 48000 / u;
    auto i0 = [](double v) {
        double s = 1, t = 1;
        for (int k = 1; k < 40; ++k) {
            t *= v * v / (4.0 * k * k);
            s += t;
        }
        return s;
    };
    for (int i = -half; i <= half; ++i) {
        const double r = double(i) / half, win = i0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / i0(beta);
        h[size_t(i + half)] = (i == 0 ? 2 * fc : std::sin(2 * PI * fc * i) / (PI * i)) * win * u;
    }
    std::vector<float> y(x.size() * size_t(u));
    for (size_t t = 0; t < y.size(); ++t) {
        double s = 0;
        // Only the taps that meet an input sample (every u-th).
        const long first = long(t) - half;
        long j0 = first <= 0 ? 0 : (first + u - 1) / u;
        for (long j = j0; j < long(x.size()) && j * u <= long(t) + half; ++j)
            s += h[size_t(long(t) - j * u + half)] * x[size_t(j)];
        y[t] = float(s);
    }
    return y;
}

int slapCompare(khost::Module& m, const Args& a) {
    const double fs = 48000;
    const int u = int(std::lround(a.ref / fs));
    // Band-limited to 18 kHz first, so that both renders are driven by the
    // same signal: what either path's filters do between 18 and 24 kHz would
    // otherwise mix down into the band compared.
    std::vector<float> x = upsample(slap::phrase(fs, 4.0), 1, 18000);
    std::vector<float> y = render(m, fs, a.os, a.level, x);
    std::vector<float> r = render(m, a.ref, 0, a.level, upsample(x, u, 21000));
    // 2^17 samples at 48 kHz (2.7 s) from 1 s on; the same span at the reference rate.
    const size_t n = size_t(1) << 17, keep = size_t(16000.0 / fs * double(n));
    auto Y = spectrum(y, size_t(fs), n, keep);
    auto R = spectrum(r, size_t(fs) * size_t(u), n * size_t(u), keep);
    double e = 0, ref = 0;
    for (size_t k = 1; k < keep; ++k) {
        // The reference's transform holds u times the samples.
        const std::complex<double> d = Y[k] - R[k] / double(u);
        e += std::norm(d);
        ref += std::norm(R[k] / double(u));
    }
    std::printf("slap: 48 kHz host, oversampling choice %d, %g mV, against a %g kHz host: %.1f dB below 16 kHz\n",
                a.os, a.level, a.ref / 1000, 10 * std::log10(e / ref));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (argc > 1) a.what = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const char* k = argv[i];
        const double v = std::atof(argv[i + 1]);
        if (!std::strcmp(k, "--rate"))
            a.rate = v;
        else if (!std::strcmp(k, "--os"))
            a.os = int(v);
        else if (!std::strcmp(k, "--note"))
            a.note = v;
        else if (!std::strcmp(k, "--lead"))
            a.lead = v;
        else if (!std::strcmp(k, "--level"))
            a.level = v;
        else if (!std::strcmp(k, "--ref"))
            a.ref = v;
        else {
            std::fprintf(stderr, "unknown option %s\n", k);
            return 2;
        }
    }
    // The parameter's choice, not the factor: 2 is 4x. A factor given here by
    // mistake would otherwise run as the nearest choice without a word.
    if (a.os < 0 || a.os > 3) {
        std::fprintf(stderr, "--os takes the choice 0..3 (1x, 2x, 4x, 8x)\n");
        return 2;
    }
    khost::Module m;
    if (!m.open(KRT_CLAP_PATH)) {
        std::fprintf(stderr, "%s\n", m.error().c_str());
        return 1;
    }
    if (a.what == "alias") return alias(m, a);
    if (a.what == "slap") return slapCompare(m, a);
    std::fprintf(stderr, "usage: plugin_fidelity alias|slap [options]\n");
    return 2;
}
