// krt-plot: the README's charts.
//
//   krt-plot response OUT.png [--rate HZ] [--table]
//       small-signal frequency response of characteristic settings
//   krt-plot spectrum OUT.png [--table] LABEL=FILE...
//       long-term spectrum of sound files, one curve per file, and of each
//       file after the first against the first
//   krt-plot note OUT.png [--table] LABEL=FILE...
//       fine spectrum of the last 1.4 s of steady notes, a chart per file:
//       a clean amplifier shows harmonics only, aliases fall between them
//
// --table also prints the curves' numbers to stdout.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bands.hpp"
#include "chart.hpp"
#include "plugin/paramid.hpp"
#include "response.hpp"

namespace {

constexpr int WIDTH = 960, HEIGHT = 400;

int usage() {
    std::fprintf(stderr,
                 "usage: krt-plot response OUT.png [--rate HZ] [--table]\n"
                 "       krt-plot spectrum OUT.png [--table] LABEL=FILE...\n"
                 "       krt-plot note OUT.png [--table] LABEL=FILE...\n");
    return 2;
}

std::vector<double> logSpaced(double lo, double hi, int count) {
    std::vector<double> hz(count);
    for (int i = 0; i < count; ++i) hz[i] = lo * std::pow(hi / lo, i / double(count - 1));
    return hz;
}

struct Named {
    const char* label;
    kplot::ParamSet set;
};

// LABEL=FILE read as one channel; 0, or the exit code of the failure.
int readLabelled(const std::string& arg, std::string& label, std::vector<double>& x, double& rate) {
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) return usage();
    label = arg.substr(0, eq);
    std::string error;
    if (!kplot::readMono(arg.substr(eq + 1), x, rate, error)) {
        std::fprintf(stderr, "krt-plot: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int writeCharts(const std::string& out, const std::vector<kplot::Chart>& charts) {
    if (kplot::writePng(out, charts, WIDTH, HEIGHT)) return 0;
    std::fprintf(stderr, "krt-plot: cannot write %s\n", out.c_str());
    return 1;
}

// Parameter ids: 1 Bass, 2 Midrange, 3 Frequency (0..4), 4 Treble, 6 Ultra Hi, 7 Ultra Lo.
int plotResponse(const std::string& out, double rate, bool table) {
    const std::vector<double> hz = logSpaced(20, 20000, 240);
    const std::vector<double> def = kplot::responseDb({}, hz, rate);
    // Everything is shown against the default setting's gain at 1 kHz, so
    // that level differences between settings stay visible.
    const double ref = kplot::responseDb({}, {1000.0}, rate)[0];
    auto series = [&](const char* label, const std::vector<double>& db, int colour) {
        kplot::Series s;
        s.label = label;
        s.hz = hz;
        for (double d : db) s.db.push_back(d - ref);
        kplot::paletteColour(colour, s);
        return s;
    };
    auto reference = [&] {
        kplot::Series s = series("Default (all at 5)", def, 0);
        s.r = s.g = s.b = 0.15;
        s.dashed = true;
        return s;
    };

    kplot::Chart tone;
    tone.title = "Tone controls and switches";
    tone.yLabel = "dB re default at 1 kHz";
    tone.dbLo = -30;
    tone.dbHi = 20;
    tone.series.push_back(reference());
    const Named toneSets[] = {
        {"Bass 10, Treble 10", {{P_BASS, 10}, {P_TREBLE, 10}}},
        {"Ultra Lo on", {{P_ULTRA_LO, 1}}},
        {"Ultra Hi on", {{P_ULTRA_HI, 1}}},
    };
    int colour = 0;
    for (const Named& n : toneSets)
        tone.series.push_back(series(n.label, kplot::responseDb(n.set, hz, rate), colour++));

    kplot::Chart mid;
    mid.title = "Midrange at 0, at each Frequency position";
    mid.yLabel = tone.yLabel;
    mid.dbLo = -30;
    mid.dbHi = 20;
    mid.series.push_back(reference());
    const char* freqs[] = {"Midrange 0 at 220 Hz", "Midrange 0 at 450 Hz", "Midrange 0 at 800 Hz",
                           "Midrange 0 at 1.6 kHz", "Midrange 0 at 3 kHz"};
    for (int k = 0; k < 5; ++k)
        mid.series.push_back(series(freqs[k], kplot::responseDb({{P_MID, 0}, {P_FREQ, k}}, hz, rate), colour++));

    if (table) kplot::printTable({tone, mid});
    return writeCharts(out, {tone, mid});
}

// The first file is the input the others were rendered from; a second chart
// shows each of the others against it.
int plotSpectrum(const std::string& out, const std::vector<std::string>& inputs, bool table) {
    constexpr size_t N = 16384;  // about 3 Hz per bin at 48 kHz, enough to part the low E from the A
    const std::vector<double> hz = logSpaced(20, 20000, 400);
    kplot::Chart level;
    level.title = "Long-term spectrum of the demo phrase";
    level.yLabel = "dBFS in 1/12-octave bands";
    level.dbLo = -100;
    level.dbHi = -10;
    kplot::Chart change;
    change.title = "Each render against the DI input";
    change.yLabel = "dB re DI input";
    change.dbLo = -30;
    change.dbHi = 20;
    change.dbStep = 10;
    std::vector<double> inputDb;
    int colour = 0;
    for (const std::string& arg : inputs) {
        std::string label;
        std::vector<double> x;
        double rate = 0;
        if (int fail = readLabelled(arg, label, x, rate)) return fail;
        kplot::Series s;
        s.label = label;
        s.hz = hz;
        s.db = kplot::bandDb(kplot::averagePower(x, N), rate, N, hz, 1.0 / 12);
        if (inputDb.empty()) {
            inputDb = s.db;
            s.r = s.g = s.b = 0.2;
            s.dashed = true;
            s.width = 1.5;
            kplot::Series flat = s;
            flat.db.assign(hz.size(), 0.0);
            change.series.push_back(flat);
        } else {
            kplot::paletteColour(colour++, s);
            kplot::Series d = s;
            for (size_t i = 0; i < hz.size(); ++i) d.db[i] -= inputDb[i];
            change.series.push_back(d);
        }
        level.series.push_back(s);
    }
    // The input is drawn last, so that a render that follows it closely does not hide it.
    std::rotate(level.series.begin(), level.series.begin() + 1, level.series.end());
    std::rotate(change.series.begin(), change.series.begin() + 1, change.series.end());
    if (table) kplot::printTable({level, change});
    return writeCharts(out, {level, change});
}

int plotNote(const std::string& out, const std::vector<std::string>& inputs, bool table) {
    constexpr size_t N = 65536;  // 0.7 Hz per bin at 48 kHz: aliases stand apart from the harmonics
    std::vector<kplot::Chart> charts;
    for (const std::string& arg : inputs) {
        std::string label;
        std::vector<double> x;
        double rate = 0;
        if (int fail = readLabelled(arg, label, x, rate)) return fail;
        if (x.size() < N) {
            std::fprintf(stderr, "krt-plot: %s is shorter than %zu samples\n", label.c_str(), N);
            return 1;
        }
        // Four-term Blackman-Harris: its sidelobes (-92 dB) stay under the aliases shown.
        std::vector<std::complex<double>> z(N);
        const double PI = 3.141592653589793;
        for (size_t k = 0; k < N; ++k) {
            const double t = 2 * PI * double(k) / double(N);
            const double w =
                0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
            z[k] = w * x[x.size() - N + k];
        }
        kplot::fft(z);
        kplot::Series s;
        s.label = label;
        s.width = 1;
        double top = 0;
        for (size_t b = 1; b < N / 2; ++b) top = std::max(top, std::norm(z[b]));
        for (size_t b = 1; b < N / 2; ++b) {
            const double hz = double(b) * rate / double(N);
            if (hz < 20 || hz > 20000) continue;
            s.hz.push_back(hz);
            s.db.push_back(10 * std::log10(std::max(std::norm(z[b]) / top, 1e-20)));
        }
        kplot::paletteColour(int(charts.size()), s);
        kplot::Chart c;
        c.title = s.label;
        c.yLabel = "dB re strongest harmonic";
        c.dbLo = -140;
        c.dbHi = 0;
        c.dbStep = 20;
        c.series.push_back(s);
        charts.push_back(c);
    }
    if (table) kplot::printTable(charts);
    return writeCharts(out, charts);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string what = argv[1], out = argv[2];
    double rate = 48000;
    bool table = false;
    std::vector<std::string> files;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--table") == 0)
            table = true;
        else if (what == "response" && std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc)
            rate = std::strtod(argv[++i], nullptr);
        else if ((what == "spectrum" || what == "note") && argv[i][0] != '-')
            files.push_back(argv[i]);
        else
            return usage();
    }
    if (what == "response" && rate >= 8000 && rate <= 384000) return plotResponse(out, rate, table);
    if (what == "spectrum" && !files.empty()) return plotSpectrum(out, files, table);
    if (what == "note" && !files.empty()) return plotNote(out, files, table);
    return usage();
}
