#include "bands.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace kplot {

void fft(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * wk;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
                wk *= w;
            }
        }
    }
}

bool readMono(const std::string& path, std::vector<double>& x, double& rate, std::string& error) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    std::vector<double> frames(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_double(f, frames.data(), info.frames);
    sf_close(f);
    if (got != info.frames || info.channels < 1) {
        error = "cannot read " + path + ": the file ends early";
        return false;
    }
    rate = info.samplerate;
    x.assign(static_cast<size_t>(info.frames), 0.0);
    for (size_t k = 0; k < x.size(); ++k)
        for (int c = 0; c < info.channels; ++c) x[k] += frames[k * info.channels + c] / info.channels;
    return true;
}

std::vector<double> averagePower(const std::vector<double>& x, size_t n) {
    std::vector<double> win(n), power(n / 2 + 1, 0.0);
    for (size_t k = 0; k < n; ++k) win[k] = 0.5 - 0.5 * std::cos(2 * M_PI * double(k) / double(n));
    // A full-scale sine's peak bin under a Hann window has magnitude n / 4.
    const double scale = 16.0 / (double(n) * double(n));
    std::vector<std::complex<double>> buf(n);
    size_t frames = 0;
    for (size_t start = 0; start + n <= x.size(); start += n / 2) {
        for (size_t k = 0; k < n; ++k) buf[k] = x[start + k] * win[k];
        fft(buf);
        for (size_t k = 0; k <= n / 2; ++k) power[k] += std::norm(buf[k]) * scale;
        ++frames;
    }
    if (frames)
        for (double& p : power) p /= double(frames);
    return power;
}

std::vector<double> bandDb(const std::vector<double>& power, double rate, size_t n, const std::vector<double>& hz,
                           double octaves) {
    const double binHz = rate / double(n), half = std::pow(2.0, octaves / 2);
    const double last = double(power.size() - 1);
    // The power between bins is taken as linear, so that the integral is
    // smooth in the band edges; a sine's integral under a Hann window is 1.5
    // times its peak bin, spread over two bins each side.
    auto integral = [&](double a, double b) {
        a = std::clamp(a, 0.0, last);
        b = std::clamp(b, 0.0, last);
        double sum = 0;
        for (size_t k = size_t(a); double(k) < b && k + 1 < power.size(); ++k) {
            const double x0 = std::max(a, double(k)), x1 = std::min(b, double(k + 1));
            const double y0 = power[k] + (power[k + 1] - power[k]) * (x0 - double(k));
            const double y1 = power[k] + (power[k + 1] - power[k]) * (x1 - double(k));
            sum += 0.5 * (y0 + y1) * (x1 - x0);
        }
        return sum;
    };
    std::vector<double> db(hz.size());
    for (size_t i = 0; i < hz.size(); ++i) {
        // A band narrower than a window's main lobe still takes in the whole
        // lobe: the analysis cannot resolve less, and a tone keeps its level.
        const double centre = hz[i] / binHz;
        const double lo = std::min(hz[i] / half / binHz, centre - 2),
                     hi = std::max(hz[i] * half / binHz, centre + 2);
        db[i] = 10 * std::log10(std::max(integral(lo, hi) / 1.5, 1e-20));
    }
    return db;
}

}  // namespace kplot
