// A synthetic slap-and-pop bass line for driving the amplifier hard: thumb
// slaps on the low strings and popped octaves, each with a fret click, fast
// attacks and strong upper harmonics, muted at the next note. Deterministic,
// normalised to a peak of 1 (scale it to the instrument level wanted).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace slap {

inline std::vector<float> phrase(double fs, double seconds) {
    const size_t n = static_cast<size_t>(seconds * fs);
    std::vector<double> y(n, 0.0);
    // Sixteenths at 120 bpm: slap, ghost, pop, slap ... over E and A.
    struct Note {
        double f0;
        int kind;  // 0 slap, 1 pop, 2 ghost (muted click)
    };
    const Note pattern[] = {{41.2, 0},  {41.2, 2}, {82.4, 1},  {41.2, 0}, {55.0, 0}, {55.0, 2},
                            {110.0, 1}, {73.4, 1}, {41.2, 0},  {82.4, 1}, {41.2, 2}, {49.0, 0},
                            {98.0, 1},  {55.0, 0}, {110.0, 1}, {146.8, 1}};
    const double step = 0.125;
    uint32_t rng = 12345;
    auto noise = [&rng] {
        rng = rng * 1664525u + 1013904223u;
        return static_cast<double>(rng >> 8) / 8388608.0 - 1.0;
    };
    const double PI = 3.141592653589793;
    for (size_t e = 0;; ++e) {
        const size_t on = static_cast<size_t>(static_cast<double>(e) * step * fs);
        if (on >= n) break;
        const size_t off = std::min(n, static_cast<size_t>(static_cast<double>(e + 1) * step * fs));
        const Note& nt = pattern[e % (sizeof pattern / sizeof pattern[0])];
        const double vel = nt.kind == 1 ? 1.0 : nt.kind == 0 ? 0.8 : 0.25;
        const double tilt = nt.kind == 1 ? 0.5 : 0.75;  // pops are brighter
        for (size_t k = on; k < n; ++k) {
            const double t = static_cast<double>(k - on) / fs;
            // Muted over 5 ms once the next note starts.
            double mute = 1;
            if (k >= off) {
                mute = 1 - static_cast<double>(k - off) / (0.005 * fs);
                if (mute <= 0) break;
            }
            const double attack = std::min(1.0, t / 0.0003);
            double s = 0;
            if (nt.kind != 2)
                for (int h = 1; h <= 40 && nt.f0 * h < 0.45 * fs; ++h)
                    s += std::exp(-t * (3 + 2.5 * h)) * std::sin(2 * PI * nt.f0 * h * t + 0.3 * h) /
                         std::pow(h, tilt);
            // The string hitting the frets: a short bright burst.
            s += 1.5 * std::exp(-t / 0.0015) * noise();
            y[k] += vel * attack * mute * s;
        }
    }
    double peak = 0;
    for (double v : y) peak = std::max(peak, std::fabs(v));
    std::vector<float> out(n);
    for (size_t k = 0; k < n; ++k) out[k] = static_cast<float>(peak > 0 ? y[k] / peak : 0.0);
    return out;
}

}  // namespace slap
