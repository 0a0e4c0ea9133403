/*
 * Pushes a whole recording through one plug-in instance block by block and reports levels and
 * speed on stderr; it also prints the parameter and preset tables. Rendering runs in a fixed
 * order: channel layout, activation, start, the block loop, stop, deactivation, then the summary.
 * The loop runs longer than the output by the plug-in's latency, and that many frames are
 * discarded from the front.
 */
#include "render.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/osfactor.hpp"
#include "plugin/paramid.hpp"
#include "tools/host/setup.hpp"

namespace render {

namespace {

// Process time adds up all threads, so the share of one core printed at the end can exceed 100 %.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

bool isStepped(const clap_param_info& info) { return (info.flags & CLAP_PARAM_IS_STEPPED) != 0; }

// Silence prints as -inf; 0.5 gives -6.0.
double dbfs(double x) { return x > 0 ? 20 * std::log10(x) : -INFINITY; }

// Gathers over all channels together, so n counts samples, not frames. A full-scale sine has a
// peak of 0 dBFS and an rms of -3.0 dBFS.
struct Level {
    double peak = 0, sumSq = 0;
    size_t n = 0;
    void add(const std::vector<float>& v) {
        for (float x : v) {
            peak = std::max(peak, static_cast<double>(std::fabs(x)));
            sumSq += static_cast<double>(x) * x;
        }
        n += v.size();
    }
    double rms() const { return n ? std::sqrt(sumSq / static_cast<double>(n)) : 0; }
};

class Progress {
public:
    Progress(bool show, size_t total) : show_(show), total_(total) {}
    void update(size_t done) {
        if (!show_) return;
        int pct = static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total_));
        // Redraws only when the whole percentage changes, so small blocks do not flood the
        // terminal.
        if (pct == last_) return;
        last_ = pct;
        // The bar is 40 characters wide: 37 % gives 14 marks and 26 blanks, the marks being cut
        // from the fixed string by its precision.
        int bar = pct * 40 / 100;
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", bar, "========================================", 40 - bar, "",
                     pct);
        std::fflush(stderr);
    }
    void finish() {
        // Overwrites the line with 48 blanks, one more than the bar with its percentage takes, and
        // returns to the start for the summary.
        if (show_) std::fprintf(stderr, "\r%*s\r", 48, "");
    }

private:
    bool show_;
    size_t total_;
    int last_ = -1;
};

}  // namespace

void listParams(khost::Instance& inst) {
    std::printf("%-3s %-58s %-22s %-28s %s\n", "id", "name", "range", "default", "current");
    for (uint32_t i = 0; i < inst.paramCount(); ++i) {
        clap_param_info info{};
        if (!inst.paramInfo(i, info)) continue;
        auto cur = inst.paramValue(info.id);
        auto def = inst.valueText(info.id, info.default_value);
        // A parameter whose value cannot be read shows its default as the current one.
        auto now = inst.valueText(info.id, cur ? *cur : info.default_value);
        char range[64];
        std::snprintf(range, sizeof range, "%g..%g%s", info.min_value, info.max_value,
                      isStepped(info) ? " (stepped)" : "");
        std::printf("%-3u %-58s %-22s %-28s %s\n", info.id, info.name, range, def ? def->c_str() : "?",
                    now ? now->c_str() : "?");
    }
}

void listPresets(const khost::Crawl& c) {
    // Starts at the width of the heading "name", so that short preset names do not push it out of
    // line.
    size_t w = 4;
    for (const auto& p : c.presets) w = std::max(w, p.name.size());
    std::printf("%-*s  %-7s  %s\n", int(w), "name", "kind", "description");
    for (const auto& p : c.presets) {
        const char* kind = (p.flags & CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT) ? "factory" : "user";
        std::printf("%-*s  %-7s  %s\n", int(w), p.name.c_str(), kind, p.description.c_str());
    }
    for (const auto& l : c.locations)
        if (l.kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE)
            std::printf("(%s: %s)\n", l.name.c_str(), l.location.c_str());
    for (const auto& e : c.errors) std::fprintf(stderr, "krt-render: %s\n", e.c_str());
}

bool renderAudio(khost::Instance& inst, const Options& o, const Audio& in, Audio& out, std::string& error) {
    const int ch = in.channels;
    const uint32_t block = static_cast<uint32_t>(o.block);
    // The channel layout has to be settled before activation. Stereo input keeps the layout the
    // instance already has.
    if (ch == 1) khost::configureChannels(inst, 1);
    // The minimum of 1 matters because the last block is usually shorter than the rest.
    if (!inst.activate(in.rate, 1, block)) {
        error = "the plug-in refused to activate at " + std::to_string(in.rate) + " Hz";
        return false;
    }
    inst.startProcessing();
    const std::optional<double> os = inst.paramValue(P_OVERSAMPLING);
    // Read only after activation, since a plug-in's latency may depend on the sample rate it was
    // activated with.
    const uint32_t latency = inst.latency().value_or(0);
    const size_t inFrames = in.count();
    const size_t outFrames = inFrames + static_cast<size_t>(std::lround(o.tail * in.rate));
    // One second of input at 48 kHz with a 1 s tail makes 96000 output frames. With a latency of
    // 100, 96100 go through, and output frame 0 is the one that came out at position 100.
    const size_t total = outFrames + latency;  // frames pushed through the plug-in
    out.rate = in.rate;
    out.channels = ch;
    out.frames.assign(outFrames * ch, 0.0f);

    const uint32_t busCh = ch == 1 ? 1 : 2;
    khost::Bus ibus = khost::Bus::floats(busCh, block), obus = khost::Bus::floats(busCh, block);
    // Shown only on a terminal and for more than two seconds of audio, which also keeps the total
    // that Progress divides by above zero.
    Progress bar(!o.quiet && isatty(2) && total > static_cast<size_t>(2 * in.rate), total);
    // The clocks start after activation and stop before deactivation, so the speed covers the
    // block loop alone.
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    size_t done = 0;
    while (done < total) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, total - done));
        for (uint32_t c = 0; c < busCh; ++c) {
            // Clearing the input first is what feeds silence through the tail and the latency:
            // past inFrames nothing is copied in.
            ibus.f32[c].assign(block, 0.0f);
            obus.f32[c].assign(block, 0.0f);
            for (uint32_t k = 0; k < n; ++k) {
                size_t f = done + k;
                if (f < inFrames) ibus.f32[c][k] = in.frames[f * ch + std::min<int>(static_cast<int>(c), ch - 1)];
            }
        }
        inst.process(n, &ibus, &obus);
        // The plug-in's fixed latency is dropped from the front, so the output
        // lines up with the input.
        for (uint32_t k = 0; k < n; ++k) {
            size_t f = done + k;
            // Dropping exactly latency frames also bounds the index below: the last f is total -
            // 1, which lands on outFrames - 1.
            if (f < latency) continue;
            for (int c = 0; c < ch; ++c) out.frames[(f - latency) * ch + c] = obus.f32[c][k];
        }
        done += n;
        inst.pump();  // main-thread callbacks the plug-in asked for
        bar.update(done);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpuSeconds() - cpu0;
    bar.finish();
    inst.stopProcessing();
    inst.deactivate();

    Level li, lo;
    li.add(in.frames);
    lo.add(out.frames);
    // Includes the latency frames, as they cost processing time too. 60 s processed in 2 s reads
    // as 30.0x.
    const double seconds = static_cast<double>(total) / in.rate;
    std::fprintf(stderr, "input  peak %6.1f dBFS  rms %6.1f dBFS  (%.2f s, %d Hz, %s)\n", dbfs(li.peak),
                 dbfs(li.rms()), static_cast<double>(inFrames) / in.rate, in.rate, ch == 1 ? "mono" : "stereo");
    std::fprintf(stderr, "output peak %6.1f dBFS  rms %6.1f dBFS  (%.2f s with %.2f s tail)\n", dbfs(lo.peak),
                 dbfs(lo.rms()), static_cast<double>(outFrames) / in.rate, o.tail);
    // The factor that runs can differ from the chosen one at a given sample rate, so both are
    // printed when they disagree. A factor of 2 at 48000 Hz is an internal 96 kHz.
    const int chosen = osf::chosen(os.value_or(0)), runs = osf::running(chosen, in.rate);
    const double kHz = runs * static_cast<double>(in.rate) / 1000;
    if (runs == chosen)
        std::fprintf(stderr, "amp    oversampling %dx (internal rate %g kHz)\n", runs, kHz);
    else
        std::fprintf(stderr, "amp    oversampling %dx chosen, %dx runs (internal rate %g kHz, at most %g)\n",
                     chosen, runs, kHz, osf::MAX_RATE / 1000);
    std::fprintf(stderr, "speed  %.1fx real time, %.1f %% of one core\n", wall > 0 ? seconds / wall : 0.0,
                 100.0 * cpu / seconds);
    return true;
}

}  // namespace render
