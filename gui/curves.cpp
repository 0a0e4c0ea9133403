// The response plot's data: curves from private core copies, and the
// background job that builds those copies once per sample rate.
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>

#include "gui/editor.hpp"
#include "krt/amp.hpp"
#include "plugin/ampcache.hpp"

constexpr int NPOINT = 120;

void curves(Plugin* p, std::vector<double>& cur, std::vector<double>& ref) {  // [main]
    const double fs = p->sampleRate;
    if (!p->plotCore || p->plotCoreRate != fs) {
        {
            std::lock_guard<std::mutex> lock(p->plotM);
            if (p->newCore && p->newCoreRate == fs) {
                p->plotCore = std::move(p->newCore);
                p->plotCorePre = std::move(p->newCorePre);
                p->plotCoreRate = fs;
            }
        }
        if (!p->plotCore || p->plotCoreRate != fs) {
            if (!p->plotBusy.exchange(true)) {
                if (p->plotThread.joinable()) p->plotThread.join();
                try {
                    startPlotJob(p, fs);
                } catch (...) {
                    p->plotBusy.store(false);
                    throw;
                }
            }
            cur.clear();
            ref.clear();
            return;
        }
    }
    bool pre = p->params[P_SIGNAL_TAP].load() > 0.5 && p->plotCorePre;
    krt::Core& core = pre ? *p->plotCorePre : *p->plotCore;
    core.speaker = p->params[P_SPEAKER].load() > 0.5;

    auto run = [&](krt::Setting s, std::vector<double>& out) {
        s.preampOnly = pre;
        core.apply(s);
        double r = std::max(std::abs(core.response(1000)), 1e-30);
        out.resize(NPOINT);
        for (int i = 0; i < NPOINT; ++i) {
            double f = 20 * std::pow(1000.0, i / double(NPOINT - 1));
            out[i] = 20 * std::log10(std::max(std::abs(core.response(f)) / r, 1e-12));
        }
    };
    // The sound's own mapping, so that the plot cannot disagree with what is heard.
    krt::Setting s = p->target();
    run(s, cur);
    krt::Setting r;  // knobs at 5, 800 Hz, ultra off
    r.jack15 = s.jack15;
    r.tap2 = s.tap2;
    r.taper = s.taper;
    r.balOut = s.balOut;
    r.mismatch = s.mismatch;
    r.supply = 0;
    run(r, ref);
}

void startPlotJob(Plugin* p, double sampleRate) {  // [main]
    p->plotThread = std::thread([p, sampleRate] {  // [builder]
        // Settling runs into denormals as the circuit's transients die away.
        const unsigned csr = _mm_getcsr();
        _mm_setcsr(csr | 0x8040);
        try {
            std::unique_ptr<krt::Amp> amp = newAmp(sampleRate, 1, &p->plotCancel);
            if (amp) {
                auto full = std::make_unique<krt::Core>(amp->fullCore);
                auto pre = std::make_unique<krt::Core>(amp->preCore);
                amp.reset();
                std::lock_guard<std::mutex> lock(p->plotM);
                p->newCore = std::move(full);
                p->newCorePre = std::move(pre);
                p->newCoreRate = sampleRate;
            }
        } catch (...) {
            // No cores this time; a later request starts another job.
        }
        _mm_setcsr(csr);
        p->plotBusy.store(false);
        p->replot.store(true);
    });
}
