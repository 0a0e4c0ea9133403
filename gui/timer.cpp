// "clap.timer-support": the editor's 33 ms tick.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "gui/editor.hpp"
#include "gui/gui.hpp"
#include "gui/ohx.hpp"
#include "plugin/osfactor.hpp"
#include "plugin/threads.hpp"

const clap_plugin_timer_support EXT_TIMER = {on_timer};

void on_timer(const clap_plugin* plugin, clap_id) {  // [main]
    ohx::Guard guard;
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    // Never wait: set_parent or destroy may hold the editor right now.
    std::unique_lock<std::recursive_mutex> outer(p->guiM, std::try_to_lock);
    if (!outer.owns_lock()) return;
    kgui::Gui* g = p->gui;
    if (!g) return;
    {
        std::unique_lock<std::recursive_mutex> inner(p->guiM, std::try_to_lock);
        double pk = p->inPeak.load();
        g->peakDb = pk > 0 ? 20 * std::log10(pk) : -999;
        if (p->replot.exchange(false)) {
            // A cleared key alone leaves the signature as it was, and without a
            // repaint nobody would ask for the new curves: mark the request due.
            g->plotKey.clear();
            g->plotPending = true;
        }

        // The factor the CPU figure was measured with: that of the playing
        // amplifier (its key's units digit) while active, else the one that will run.
        int factor = osf::running(osf::chosen(p->params[P_OVERSAMPLING].load()), p->sampleRate);
        if (p->active.load()) {
            int m = p->cfgCur.load() % 10;
            if (m == 1 || m == 2 || m == 4 || m == 8) factor = m;
        }
        char buf[160];
        std::snprintf(buf, sizeof buf, "CPU %.0f %% of one core \xC2\xB7 %.0f Hz \xC2\xB7 %dx%s",
                      p->cpuLoad.load() * 100, p->sampleRate, factor,
                      p->idle.load() ? " \xC2\xB7 idle (silent input)" : "");
        std::string line(buf);
        size_t at = line.find(" \xC2\xB7 ");
        std::string key = at == std::string::npos ? std::string() : line.substr(at);
        // The CPU figure would flicker at frame rate; rate and idle changes show at once.
        if (++p->statusAge >= 15 || key != p->statusKey || p->statusLine.empty()) {
            p->statusAge = 0;
            p->statusKey = key;
            p->statusLine = line;
        }
        g->metersActive = p->active.load() && !p->idle.load();
        g->ampStatus = p->cfgCur.load() == 1 ? 0 : 2;
        for (int k = 0; k < 6; ++k) g->meterHold[k] = std::max(g->meterHold[k] * 0.85, p->meters[k].load());
    }
    try {
        g->pump();
    } catch (...) {
        // Nothing may unwind into the host; the next tick starts afresh.
    }
}
