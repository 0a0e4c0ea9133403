// How long a change of "Power supply" takes to reach the ear: the plug-in
// plays a tone in real-time 256-frame blocks on an audio thread while the
// main thread serves its callbacks every 5 ms, as a host does; the supply is
// switched to the rectified mains and the time until the new amplifier is
// swapped in (the output's short fade to silence) is printed, per trial.
//   plugin_rebuild_time [trials = 5]
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "plugin/paramid.hpp"
#include "tools/host/host.hpp"

namespace {

constexpr double FS = 48000;
constexpr uint32_t BLOCK = 256;
using Clock = std::chrono::steady_clock;

double trial(khost::Module& module, double supply) {
    khost::Instance inst(module);
    inst.create();
    inst.activate(FS, 1, BLOCK);
    std::atomic<bool> stop{false}, sent{false};
    std::atomic<double> heard{-1};
    Clock::time_point at;
    std::thread audio([&] {
        inst.setAudioThread(std::this_thread::get_id());
        inst.startProcessing();
        auto in = khost::Bus::floats(1, BLOCK), out = khost::Bus::floats(1, BLOCK);
        khost::EventList ev;
        uint64_t t = 0;
        auto due = Clock::now();
        for (int b = 0; !stop.load(); ++b) {
            for (uint32_t i = 0; i < BLOCK; ++i)
                in.f32[0][i] = float(0.5 * std::sin(2 * M_PI * 110 * double(t + i) / FS));
            t += BLOCK;
            ev.clear();
            const bool now = b == 400;  // after about 2 s of playing
            if (now) {
                ev.value(P_SUPPLY, supply);
                at = Clock::now();
                sent = true;
            }
            inst.process(BLOCK, &in, &out, &ev);
            if (sent && heard.load() < 0) {
                float low = 1;
                for (uint32_t i = 64; i < BLOCK; ++i) low = std::min(low, std::fabs(out.f32[0][i]));
                double peak = 0;
                for (uint32_t i = 0; i < BLOCK; ++i) peak = std::max(peak, double(std::fabs(out.f32[0][i])));
                // The swap holds 31 samples of silence between its fades.
                int quiet = 0, run = 0;
                for (uint32_t i = 0; i < BLOCK; ++i) {
                    run = std::fabs(out.f32[0][i]) < 1e-6f ? run + 1 : 0;
                    quiet = std::max(quiet, run);
                }
                if (quiet >= 20 && !now) heard = std::chrono::duration<double>(Clock::now() - at).count();
            }
            due += std::chrono::microseconds(int64_t(1e6 * BLOCK / FS));
            std::this_thread::sleep_until(due);
        }
        inst.stopProcessing();
    });
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (heard.load() < 0 && Clock::now() < end) {
        inst.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    audio.join();
    inst.deactivate();
    return heard.load();
}

}  // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 5;
    khost::Module module;
    if (!module.open(KRT_CLAP_PATH)) return 1;
    for (int k = 0; k < trials; ++k) {
        const double s = trial(module, k % 2 ? 2 : 1);
        std::printf("supply to %s: %.3f s\n", k % 2 ? "60 Hz mains" : "50 Hz mains", s);
    }
}
