/*
 * Turns each host block into amplifier output. pl_process guards pl_process_impl, which takes in
 * events and parameters, reads input port 0 into bufL and bufR, runs the amplifiers in place, then
 * shapes and writes the result. The right amplifier runs only while the channels differ or have
 * not yet settled back together; otherwise the left result serves both. Changes to the circuit's
 * switches wait for a fade-out that can span blocks. After two seconds of silence the idle flag
 * skips the amplifiers until input returns.
 */
#include "plugin/process.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "krt/amp.hpp"
#include "plugin/adopt.hpp"
#include "plugin/fpenv.hpp"
#include "plugin/guiq.hpp"
#include "plugin/handoff.hpp"
#include "plugin/params.hpp"
#include "plugin/shape.hpp"
#include "plugin/threads.hpp"

static int64_t steadyNs() {  // [any]
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Depends only on the host's struct, so it works without an amplifier and after an exception. Null
// channel pointers are skipped.
void zeroOut(const clap_process* pr) {  // [audio]
    if (!pr->audio_outputs) return;
    for (uint32_t port = 0; port < pr->audio_outputs_count; ++port) {
        const clap_audio_buffer& b = pr->audio_outputs[port];
        for (uint32_t c = 0; c < b.channel_count; ++c) {
            if (b.data32) {
                if (b.data32[c]) std::memset(b.data32[c], 0, sizeof(float) * pr->frames_count);
            } else if (b.data64) {
                if (b.data64[c]) std::memset(b.data64[c], 0, sizeof(double) * pr->frames_count);
            }
        }
    }
}

// Channel c of an input port as floats; a missing channel reads as silence.
static void readChannel(const clap_audio_buffer& b, uint32_t c, float* dst, uint32_t n) {  // [audio]
    if (b.data32 && b.data32[c]) {
        std::memcpy(dst, b.data32[c], sizeof(float) * n);
    } else if (!b.data32 && b.data64 && b.data64[c]) {
        for (uint32_t i = 0; i < n; ++i) dst[i] = float(b.data64[c][i]);
    } else {
        std::fill(dst, dst + n, 0.0f);
    }
}

// Every channel of output port 0: the right result on channel 1 of a stereo
// pair, the left one everywhere else.
static void writeOutput(const clap_audio_buffer& b, const float* L, const float* R, uint32_t n,
                        bool stereo) {  // [audio]
    for (uint32_t c = 0; c < b.channel_count; ++c) {
        const float* src = c == 1 && stereo ? R : L;
        if (b.data32) {
            if (b.data32[c]) std::memcpy(b.data32[c], src, sizeof(float) * n);
        } else if (b.data64 && b.data64[c]) {
            for (uint32_t i = 0; i < n; ++i) b.data64[c][i] = double(src[i]);
        }
    }
}

static void writeSilence(const clap_audio_buffer& b, uint32_t n) {  // [audio]
    for (uint32_t c = 0; c < b.channel_count; ++c) {
        if (b.data32) {
            if (b.data32[c]) std::memset(b.data32[c], 0, sizeof(float) * n);
        } else if (b.data64 && b.data64[c]) {
            std::memset(b.data64[c], 0, sizeof(double) * n);
        }
    }
}

// Runs the 31-sample alignment delay over x in place.
static void delay31(float* x, int count, float* ring, int32_t& pos) {  // [audio]
    // Each swap stores the new sample and hands out the one stored 31 samples earlier: what goes
    // in at pos 4 comes out when pos is next 4. ring and pos must persist between calls, with pos
    // in 0 to 30.
    for (int i = 0; i < count; ++i) {
        std::swap(x[i], ring[pos]);
        pos = pos == 30 ? 0 : pos + 1;
    }
}

// A stepped parameter that changes the circuit's switches, found different
// from the value the amplifiers were last given.
static bool switchPending(const Plugin* p) {  // [audio]
    for (int id = 0; id < NPARAM; ++id) {
        if (!PD[id].names) continue;
        // Handled without a fade: constant, rebuilt, or crossfaded inside the amp.
        if (id == P_OVERSAMPLING || id == P_SUPPLY || id == P_BAL_OUT || id == P_INPUT_REF || id == P_SPEAKER ||
            id == P_SIGNAL_TAP)
            continue;
        if (p->params[id].load() != p->applied[id]) return true;
    }
    return false;
}

static void takeApplied(Plugin* p) {  // [audio]
    for (int i = 0; i < NPARAM; ++i) p->applied[i] = p->params[i].load();
}

// While a switch is pending nothing is applied here; the end of the fade in pl_process_impl reads
// all parameters afresh, so changes made meanwhile are not lost. During another fade, with a
// negative outGainNow or when idle, new switch positions go straight to the amplifiers.
static void applyParams(Plugin* p) {  // [audio]
    if (p->switching) return;
    if (p->fadeDir == 0 && p->outGainNow.load() >= 0 && !p->idle.load() && switchPending(p)) {
        p->switching = true;
        startFade(p, 0.003, -1);  // the switches change once this has faded out
        return;
    }
    takeApplied(p);
    p->applyTo(*p->ampL, false);
    if (!p->rightMirrors) p->applyTo(*p->ampR, false);
}

static void pl_process_impl(Plugin* p, const clap_process* pr) {  // [audio]
    apply_events(p, pr->in_events);
    emit_gui(p, pr->out_events);

    if (!p->ampL || !pr->audio_inputs || !pr->audio_inputs_count || !pr->audio_outputs ||
        !pr->audio_outputs_count) {
        zeroOut(pr);
        return;
    }
    const uint32_t n = pr->frames_count;
    // An empty block must stop here, since the load figure below divides by the block's duration.
    if (n == 0) return;
    const double sr = p->sampleRate;
    if (p->bufL.size() < n) {
        // Only when the host exceeds the block size it announced at activation.
        p->bufL.assign(size_t(n) + 16, 0.0f);
        p->bufR.assign(size_t(n) + 16, 0.0f);
    }
    const clap_audio_buffer& in = pr->audio_inputs[0];
    const clap_audio_buffer& out = pr->audio_outputs[0];
    const bool stereo = in.channel_count > 1 && out.channel_count > 1;

    takeRebuilt(p);
    takeResettled(p, n);

    if (p->lastProcessEnd != 0 && !p->idle.load()) {
        // At 48 kHz, 512 frames give 3 * 512 / 48000 = 0.032 s, so the 0.2 s floor decides; the
        // block term takes over above 3200 frames.
        double gap = double(steadyNs() - p->lastProcessEnd) * 1e-9;
        // The host stopped calling us for a while: the circuit state is stale.
        if (gap > std::max(0.2, 3.0 * n / sr)) p->resetWanted.store(true);
    }
    restartIfWanted(p);

    // Clearing the flag before the values are read means a change arriving during the read raises
    // it again and is picked up by the next block.
    if (p->dirty.exchange(false)) {
        applyParams(p);
        p->outGain = std::pow(10.0, p->params[P_OUT_LEVEL].load() / 20);
        p->silentSamples.store(0);
        askRebuildIfKeyChanged(p);
    }

    const int64_t t0 = steadyNs();
    float* L = p->bufL.data();
    float* R = p->bufR.data();
    if (in.channel_count == 0) {
        std::fill(L, L + n, 0.0f);
        std::fill(R, R + n, 0.0f);
    } else {
        readChannel(in, 0, L, n);
        readChannel(in, in.channel_count > 1 ? 1 : 0, R, n);
    }

    bool runRight = false, converge = false;
    if (!stereo) {
        p->sameInput = p->rightMirrors = true;
    } else if (std::memcmp(L, R, sizeof(float) * n) == 0) {
        // After differing input the two circuits still hold different states, so both keep running
        // on equal input until their outputs agree.
        runRight = !p->sameInput;
        converge = true;
    } else {
        p->sameInput = false;
        runRight = true;
        if (p->rightMirrors) {
            // Cloned at the moment the inputs part, so the right channel starts without a transient.
            *p->ampR = *p->ampL;
            std::memcpy(p->delayR, p->delayL, sizeof p->delayR);
            p->delayPosR = p->delayPosL;
            p->rightMirrors = false;
        }
    }

    // std::max keeps what it has against a NaN, so a NaN input reads as silence.
    float pIn = 0;
    for (uint32_t i = 0; i < n; ++i) pIn = std::max({pIn, std::fabs(L[i]), std::fabs(R[i])});

    if (p->idle.load() && pIn >= 1e-6f) {
        p->idle.store(false);
        p->silentSamples.store(0);
    }
    if (p->idle.load()) {
        writeSilence(out, n);
        return;
    }

    if (p->params[P_INPUT_REF].load() < 0.5) normaliseInput(p, L, R, n, stereo);

    auto run = [&](uint32_t start, uint32_t count) {
        if (runRight)
            krt::Amp::processPair(*p->ampL, *p->ampR, L + start, R + start, int(count));
        else
            p->ampL->process(L + start, int(count));
        if (p->ampL->oversampling == 1) delay31(L + start, int(count), p->delayL, p->delayPosL);
        if (runRight && p->ampR->oversampling == 1) delay31(R + start, int(count), p->delayR, p->delayPosR);
    };
    int64_t mark = -1;
    if (!p->switching) {
        run(0, n);
    } else {
        // r counts the fade-out samples left in this block. With fadeLen 144, fadePos 100 and n
        // 64, 44 samples run with the old switches, the last 20 with the new ones, and mark is 44.
        // If the fade fills the block, r equals n and the switch waits for a later block.
        int64_t r = std::min<int64_t>(int64_t(p->fadeLen) - p->fadePos, n);
        if (r < 0) r = 0;
        if (r > 0) run(0, uint32_t(r));  // the old switch positions fade out
        if (r < n) {
            p->switching = false;
            takeApplied(p);
            p->applyTo(*p->ampL, false);
            if (!p->rightMirrors) p->applyTo(*p->ampR, false);
            run(uint32_t(r), n - uint32_t(r));
            mark = r;
        }
    }

    if (runRight && converge) {
        bool same = true;
        // A NaN in either channel fails the comparison, so the right amplifier keeps running.
        for (uint32_t i = 0; i < n && same; ++i) same = std::fabs(L[i] - R[i]) <= 1e-7f;
        if (same) p->sameInput = p->rightMirrors = true;
    } else if (!runRight && stereo) {
        std::memcpy(R, L, sizeof(float) * n);
    }

    const int64_t t1 = steadyNs();
    // Smoothed share of real time: 512 frames at 48 kHz last 10.67 ms, so 2.13 ms of work counts
    // as 0.2, and the figure moves a tenth of the way there.
    p->cpuLoad.store(0.9 * p->cpuLoad.load() + 0.1 * (double(t1 - t0) * 1e-9) / (n / sr));

    // Measured before shapeOutput, so a fade or a low output level cannot make a sounding
    // amplifier count as silent.
    float pOut = 0;
    for (uint32_t i = 0; i < n; ++i) {
        pOut = std::max(pOut, std::fabs(L[i]));
        if (stereo) pOut = std::max(pOut, std::fabs(R[i]));
    }

    shapeOutput(p, L, R, n, stereo, mark);
    writeOutput(out, L, R, n, stereo);
    updateMeters(p, n, runRight);

    if (pIn < 1e-6f && pOut < 3e-4f && !p->workerBusy.load())
        p->silentSamples.fetch_add(n);
    else
        p->silentSamples.store(0);
    // At 48 kHz this takes 96000 quiet samples in a row, reached by the 188th block of 512. Load
    // and meters are zeroed here because idle blocks return before the code that updates them.
    if (p->silentSamples.load() >= int64_t(2 * sr) && !p->idle.load()) {
        p->idle.store(true);
        p->cpuLoad.store(0);
        for (auto& m : p->meters) m.store(0);
    }
}

clap_process_status pl_process(const clap_plugin* plugin, const clap_process* pr) {  // [audio]
    if (!pr) return CLAP_PROCESS_ERROR;
    Plugin* p = self(plugin);
    KRT_ON_AUDIO(p);
    FtzScope ftz;
    try {
        pl_process_impl(p, pr);
    } catch (...) {
        // No exception may cross into the host's C interface. The block may be half written, so
        // all of it is silenced, and the host is still told to continue.
        zeroOut(pr);
    }
    p->lastProcessEnd = steadyNs();
    return CLAP_PROCESS_CONTINUE;
}
