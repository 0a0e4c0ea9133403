// Shared set-up of the processing tests: the built .clap through the
// project's host, a low host rate so that seconds of audio stay cheap, and a
// view of the instance record for what a host cannot see.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "krt/amp.hpp"
#include "krt/setting.hpp"
#include "plugin/adopt.hpp"
#include "plugin/plugin.hpp"
#include "tests/deadline.hpp"
#include "tests/rig/module.hpp"
#include "tools/host/host.hpp"

namespace proc {

constexpr double SR = 16000;
constexpr uint32_t MAXBLOCK = 512;

using rig::module;

// An activated, processing instance with the fixed input reference.
inline std::unique_ptr<khost::Instance> active(double sr = SR) {
    auto i = std::make_unique<khost::Instance>(module());
    EXPECT_TRUE(i->create());
    khost::EventList ev;
    ev.value(P_INPUT_REF, 1);
    i->flush(&ev, nullptr);
    EXPECT_TRUE(i->activate(sr, 1, MAXBLOCK));
    EXPECT_TRUE(i->startProcessing());
    return i;
}

// The instance record behind the plug-in: the .clap is built from the same
// headers, so its layout is this one.
inline Plugin* rec(const khost::Instance& i) { return static_cast<Plugin*>(i.plugin()->plugin_data); }

// Plays quietly and runs the main loop until the prototype fits the
// parameters: the factory settles its prototypes with the knobs at their
// middle, so a restart plays at once only after the re-settle that the
// rested parameters ask for. The next block restarts from it.
inline bool settleProto(khost::Instance& i) {
    auto in = khost::Bus::floats(1, 256, 0.01f), out = khost::Bus::floats(1, 256);
    auto until = std::chrono::steady_clock::now() + ktest::deadline(std::chrono::seconds(120));
    while (std::chrono::steady_clock::now() < until) {
        Plugin* p = rec(i);
        if (p->proto && fits(*p->proto, p->target())) {
            i.reset();
            return true;
        }
        i.process(256, &in, &out);
        i.pump();
    }
    return false;
}

// A bass-like tone: cosine bursts of amplitude amp, so the first sample is the peak.
inline float tone(uint64_t i, float amp, double hz = 82.5) {
    return float(amp * std::cos(2 * 3.141592653589793 * hz * double(i) / SR));
}

// Channel 0 of the output of a block, as floats whatever the port width.
inline std::vector<float> ch(const khost::Bus& b, uint32_t c = 0) {
    if (!b.f32.empty()) return b.f32[c];
    return std::vector<float>(b.f64[c].begin(), b.f64[c].end());
}

}  // namespace proc
