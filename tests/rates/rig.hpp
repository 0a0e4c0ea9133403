// Shared set-up of the rate and block checks: the built .clap through the
// project's host, a bass signal that is the same continuous waveform at every
// rate, and a process call on caller-owned buffers so that input and output
// can be the same memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/plugin.hpp"
#include "tests/rig/module.hpp"
#include "tools/host/host.hpp"

namespace rates {

// The module stays loaded for the whole program, so every instance shares
// its process-wide prototype cache: a second activation at a rate is cheap.
using rig::module;

// The instance record behind the plug-in; the .clap is built from the same headers.
inline Plugin* rec(const khost::Instance& i) { return static_cast<Plugin*>(i.plugin()->plugin_data); }

// A plucked open E string (41.2 Hz) as a passive pickup delivers it: twelve
// decaying harmonics, the upper ones dying faster, peak about amp. Every
// harmonic stays below 500 Hz, so the signal is the same at every rate here.
inline double pluck(double t, double amp = 0.5) {
    constexpr double PI = 3.141592653589793;
    double s = 0;
    for (int h = 1; h <= 12; ++h) s += std::exp(-t * (0.8 + 0.45 * h)) * std::sin(2 * PI * 41.2 * h * t) / h;
    return amp * s;
}

inline std::vector<float> pluckAt(double fs, size_t n, double amp = 0.5) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = float(pluck(double(i) / fs, amp));
    return x;
}

// RMS of x over [from, to) seconds at rate fs.
inline double rms(const std::vector<float>& x, double fs, double from, double to) {
    size_t a = size_t(std::ceil(from * fs)), b = std::min(x.size(), size_t(std::ceil(to * fs)));
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(x[i]) * x[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
}

// One process call on channel pointers the caller owns: in == out is an
// in-place call, as a host may make it. T is float (data32) or double (data64).
template <class T>
clap_process_status processRaw(const clap_plugin* plugin, uint32_t frames, T* const* in, T* const* out,
                               uint32_t channels, const khost::EventList* events = nullptr) {
    clap_audio_buffer bin{}, bout{};
    for (auto [b, p] : {std::pair{&bin, in}, std::pair{&bout, out}}) {
        if constexpr (sizeof(T) == sizeof(float))
            b->data32 = const_cast<float**>(p);
        else
            b->data64 = const_cast<double**>(p);
        b->channel_count = channels;
    }
    khost::EventList none, sink;
    clap_process pr{};
    pr.steady_time = -1;
    pr.frames_count = frames;
    pr.audio_inputs = &bin;
    pr.audio_outputs = &bout;
    pr.audio_inputs_count = pr.audio_outputs_count = 1;
    pr.in_events = (events ? events : &none)->input();
    pr.out_events = sink.output();
    return plugin->process(plugin, &pr);
}

}  // namespace rates
