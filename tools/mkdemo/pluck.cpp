#include "pluck.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace mkdemo {

namespace {

constexpr double PI = 3.141592653589793;
// Seconds for a muted string to fall by 60 dB.
constexpr double DAMP_T60 = 0.25;

// One vibrating string: a delay loop with a one-zero loss filter and a
// first-order allpass for the fractional part of the period.
struct String {
    std::vector<double> line;
    size_t pos = 0;
    double apC = 0, apX1 = 0, apY1 = 0;
    double loss = 0.999, bright = 0.2, prev = 0, hz = 0;

    void pluck(double fs, double f0, double velocity, double position, std::mt19937& rng) {
        hz = f0;
        double period = fs / f0;
        // The loss filter and allpass add about half a sample each.
        double total = period - 0.5;
        size_t n = static_cast<size_t>(std::floor(total - 0.5));
        double frac = total - static_cast<double>(n);
        apC = (1 - frac) / (1 + frac);
        line.assign(n, 0.0);
        pos = 0;
        apX1 = apY1 = prev = 0;
        // Triangular displacement peaked at the plucking point, softened by a
        // little noise: a finger pluck, not a pick.
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        size_t peakAt = std::max<size_t>(1, static_cast<size_t>(position * n));
        for (size_t k = 0; k < n; ++k) {
            double tri = k < peakAt ? double(k) / peakAt : double(n - k) / (n - peakAt);
            line[k] = velocity * (tri - 0.5 + 0.08 * noise(rng));
        }
        // Low strings ring for seconds; the top harmonics die much faster.
        double t60 = 4.5 - 0.02 * f0;
        loss = std::pow(10.0, -3.0 / (t60 * f0));
        bright = 0.18 + 0.1 * velocity;
    }

    // A fretting-hand mute: the string dies away within a fraction of a
    // second instead of ringing on under the next notes or past the end.
    void damp() {
        if (hz <= 0) return;
        loss = std::pow(10.0, -3.0 / (DAMP_T60 * hz));
        bright = 0.45;
    }

    double tick() {
        if (line.empty()) return 0;
        double out = line[pos];
        // Loss filter: a weighted two-point average, scaled per period.
        double lp = loss * ((1 - bright) * out + bright * prev);
        prev = out;
        double y = apC * lp + apX1 - apC * apY1;
        apX1 = lp;
        apY1 = y;
        line[pos] = y;
        pos = (pos + 1) % line.size();
        return out;
    }
};

// Resonant two-pole low-pass (RBJ form) for the pickup and cable.
struct Lowpass {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    Lowpass(double fs, double fc, double q) {
        double w = 2 * PI * fc / fs, c = std::cos(w), al = std::sin(w) / (2 * q), a0 = 1 + al;
        b0 = (1 - c) / 2 / a0;
        b1 = (1 - c) / a0;
        b2 = b0;
        a1 = -2 * c / a0;
        a2 = (1 - al) / a0;
    }
    double run(double x) {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

}  // namespace

std::vector<float> renderPhrase(const std::vector<Note>& notes, double fs, double seconds, double peak) {
    const size_t total = static_cast<size_t>(seconds * fs);
    std::vector<double> mix(total, 0.0);
    std::mt19937 rng(7);
    int strings = 0;
    for (const Note& n : notes) strings = std::max(strings, n.string + 1);

    for (int s = 0; s < strings; ++s) {
        String str;
        // The pickup samples the string about a fifth of the way from the
        // bridge: a comb whose first notch sits near the fifth harmonic.
        std::vector<double> history(8192, 0.0);
        size_t hpos = 0;
        double combDelay = 0;
        for (size_t k = 0; k < total; ++k) {
            for (const Note& n : notes) {
                if (n.string != s) continue;
                if (static_cast<size_t>(n.start * fs) == k) {
                    str.pluck(fs, n.freq, n.velocity, 0.22, rng);
                    combDelay = 0.2 * fs / n.freq;
                }
                if (static_cast<size_t>((n.start + n.length) * fs) == k) str.damp();
            }
            double y = str.tick();
            history[hpos] = y;
            size_t d = static_cast<size_t>(combDelay);
            double delayed = history[(hpos + history.size() - std::min(d, history.size() - 1)) % history.size()];
            hpos = (hpos + 1) % history.size();
            mix[k] += y - 0.6 * delayed;
        }
    }

    Lowpass pickup(fs, 2600.0, 1.6);
    double dc = 0, maxAbs = 0;
    std::vector<float> out(total);
    for (size_t k = 0; k < total; ++k) {
        double y = pickup.run(mix[k]);
        dc += (y - dc) * (2 * PI * 10.0 / fs);  // pickups pass no DC
        y -= dc;
        mix[k] = y;
        maxAbs = std::max(maxAbs, std::fabs(y));
    }
    double g = maxAbs > 0 ? peak / maxAbs : 0;
    for (size_t k = 0; k < total; ++k) out[k] = static_cast<float>(mix[k] * g);
    return out;
}

}  // namespace mkdemo
