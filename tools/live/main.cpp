// krt-live: plays the amplifier live as a JACK client, its editor in a
// window of its own, the plug-in loaded from its .clap file through the
// project's host exactly as a DAW loads it.
//
// The main thread owns the plug-in except while JACK's process thread plays
// it (engine.hpp); it serves the plug-in's main-thread requests and timers,
// the editor window, reactivation after a change of buffer size or sample
// rate, the status line and the endings: a signal, the window closed, the
// server gone. Every ending saves the settings for the next start.
#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "engine.hpp"
#include "options.hpp"
#include "saved.hpp"
#include "status.hpp"
#include "tools/host/host.hpp"
#include "tools/host/setup.hpp"
#include "window.hpp"

namespace {

volatile std::sig_atomic_t g_signal = 0;

void onSignal(int sig) { g_signal = sig; }

int fail(const std::string& msg) {
    std::fprintf(stderr, "krt-live: %s\n", msg.c_str());
    return 1;
}

struct Format {
    uint32_t rate = 0, frames = 0;
    bool operator==(const Format&) const = default;
};

std::string describe(const Format& f, uint32_t latency) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%u Hz, %u frames, latency %u", f.rate, f.frames, latency);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    live::Options o;
    std::string error;
    if (!live::parse(argc, argv, o, error)) {
        if (error == "help") {
            std::fputs(live::USAGE, stdout);
            return 0;
        }
        std::fprintf(stderr, "krt-live: %s\n%s", error.c_str(), live::USAGE);
        return 2;
    }
    if (o.setup.plugin.empty()) o.setup.plugin = KRT_DEFAULT_PLUGIN;

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);

    live::StatusLine status;
    khost::Module module;
    if (!module.open(o.setup.plugin)) return fail("cannot load " + o.setup.plugin + ": " + module.error());
    int rc = 0;
    {
        khost::Instance inst(module);
        if (!inst.create()) return fail("the plug-in in " + o.setup.plugin + " could not be created");
        khost::configureChannels(inst, o.stereo ? 2 : 1);
        const std::string savedPath = live::savedStatePath();
        if (!o.fresh && !live::restoreSaved(inst, savedPath, error))
            status.message("starting from the defaults: " + error);
        if (!khost::configure(inst, o.setup, error)) return fail(error);

        live::Engine engine;
        if (!engine.open(o.name, error)) return fail(error);
        Format active{engine.sampleRate(), engine.bufferSize()};
        if (!inst.activate(active.rate, 1, active.frames))
            return fail("the plug-in refused to activate at " + describe(active, 0));
        if (!engine.registerPorts(o.stereo, error)) return fail(error);
        engine.attach(inst, active.frames);
        if (!engine.start(error)) return fail(error);
        if (o.connect) {
            std::string missing = engine.connectPhysical();
            if (!missing.empty()) status.message(missing);
        }
        live::EditorWindow window;
        if (o.gui) {
            const clap_plugin_descriptor* desc = module.descriptor(0);
            if (!window.open(inst, desc && desc->name ? desc->name : "krt-live", error)) {
                engine.stop();
                return fail(error);
            }
        }
        status.message("playing as " + engine.name() + " at " + describe(active, inst.latency().value_or(0)));

        std::string ending;
        bool reactivating = false;
        int restartsSeen = inst.restartRequests(), flushesSeen = inst.flushRequests();
        auto nextStatus = std::chrono::steady_clock::now();
        while (true) {
            if (g_signal) {
                ending = g_signal == SIGINT ? "interrupted" : g_signal == SIGTERM ? "terminated" : "hung up";
                break;
            }
            if (engine.serverGone()) {
                ending = std::string("the JACK server went away (") + engine.goneReason() + ")";
                rc = 1;
                break;
            }
            if (o.gui && !window.handleEvents()) {
                ending = "the window was closed";
                break;
            }

            // A new buffer size or rate (or the plug-in's own request) takes a
            // deactivation; the process thread lets go of the plug-in first.
            const Format want{engine.sampleRate(), engine.bufferSize()};
            const int restarts = inst.restartRequests();
            if (!reactivating && (want != active || restarts != restartsSeen)) {
                restartsSeen = restarts;
                engine.detach();
                reactivating = true;
            }
            if (reactivating && engine.detached()) {
                inst.deactivate();
                if (!inst.activate(want.rate, 1, want.frames)) {
                    ending = "the plug-in refused to activate at " + describe(want, 0);
                    rc = 1;
                    break;
                }
                active = want;
                engine.attach(inst, active.frames);
                reactivating = false;
                status.message("now at " + describe(active, inst.latency().value_or(0)));
            }
            // Editor changes reach an inactive plug-in only through a flush here.
            const int flushes = inst.flushRequests();
            if (flushes != flushesSeen && !inst.isActive()) inst.flush(nullptr, nullptr);
            flushesSeen = flushes;

            inst.pump();

            const auto now = std::chrono::steady_clock::now();
            if (status.shown() && now >= nextStatus) {
                char line[160];
                std::snprintf(line, sizeof line, "%u Hz  %u frames  latency %u  DSP %4.1f %%  xruns %llu",
                              active.rate, active.frames, inst.latency().value_or(0), double(engine.dspLoad()),
                              static_cast<unsigned long long>(engine.xruns()));
                status.show(line);
                nextStatus = now + std::chrono::seconds(1);
            }
            // The editor's timer runs at 33 ms; waking every 10 ms keeps it on time.
            pollfd pfd{window.fd(), POLLIN, 0};
            poll(&pfd, pfd.fd >= 0 ? 1 : 0, 10);
        }

        engine.stop();
        window.close();
        inst.deactivate();
        std::string saved;
        if (savedPath.empty()) {
            saved = "; settings not saved (neither XDG_CONFIG_HOME nor HOME is set)";
        } else if (live::keepSaved(inst, savedPath, error)) {
            saved = "; settings saved in " + savedPath;
        } else {
            saved = "; settings not saved: " + error;
            rc = 1;
        }
        if (!o.setup.stateOut.empty() && !khost::saveStateTo(inst, o.setup.stateOut, error)) {
            saved += "; " + error;
            rc = 1;
        }
        status.message(ending + ", " + std::to_string(engine.xruns()) + " xruns" + saved);
        engine.close();
    }
    module.close();
    return rc;
}
