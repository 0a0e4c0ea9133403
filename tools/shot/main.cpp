// krt-shot: opens the editor of the built plug-in through the test host and
// writes a PNG of it.
//
//   krt-shot [--clap FILE] [--width W] [--set ID=VALUE]... [--rate HZ]
//            [--signal PEAK] [--timeout S] [--no-wait] OUT.png
//
// Without a usable DISPLAY it starts a private X server. It waits for the
// response plot (the plot job builds its cores first) unless --no-wait.
// Exit status: 0 written, 1 failure, 2 written but the plot never appeared.
#include <X11/Xlib.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/host/host.hpp"
#include "tools/shot/grab.hpp"
#include "tools/shot/xvfb.hpp"

namespace {

struct Options {
    std::string clap = KRT_CLAP_PATH;
    uint32_t width = 1200;
    std::vector<std::pair<clap_id, double>> sets;
    double rate = 48000;
    double signal = 0;  // peak of a 55 Hz sine played before the picture; 0: not activated
    double timeout = 180;
    bool wait = true;
    std::string out;
};

int usage() {
    std::fprintf(stderr,
                 "usage: krt-shot [--clap FILE] [--width W] [--set ID=VALUE]... [--rate HZ]\n"
                 "                [--signal PEAK] [--timeout S] [--no-wait] OUT.png\n");
    return 1;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--clap" && (v = next()))
            o.clap = v;
        else if (a == "--width" && (v = next()))
            o.width = uint32_t(std::strtoul(v, nullptr, 10));
        else if (a == "--rate" && (v = next()))
            o.rate = std::strtod(v, nullptr);
        else if (a == "--signal" && (v = next()))
            o.signal = std::strtod(v, nullptr);
        else if (a == "--timeout" && (v = next()))
            o.timeout = std::strtod(v, nullptr);
        else if (a == "--no-wait")
            o.wait = false;
        else if (a == "--set" && (v = next())) {
            const char* eq = std::strchr(v, '=');
            if (!eq) return false;
            o.sets.push_back({clap_id(std::strtoul(v, nullptr, 10)), std::strtod(eq + 1, nullptr)});
        } else if (a.size() && a[0] != '-' && o.out.empty())
            o.out = a;
        else
            return false;
    }
    return !o.out.empty();
}

// Plays a little bass through the instance so that the meters have something to show.
void play(khost::Instance& inst, double rate, double peak) {
    const uint32_t block = 256;
    khost::Bus in = khost::Bus::floats(2, block), out = khost::Bus::floats(2, block);
    double ph = 0;
    for (int b = 0; b < int(rate * 0.5 / block); ++b) {
        for (uint32_t i = 0; i < block; ++i) {
            float x = float(peak * std::sin(ph));
            ph += 2 * M_PI * 55 / rate;
            in.f32[0][i] = in.f32[1][i] = x;
        }
        inst.process(block, &in, &out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return usage();

    kshot::Xvfb server;
    Display* d = nullptr;
    const char* env = std::getenv("DISPLAY");
    if (env && *env) d = XOpenDisplay(nullptr);
    if (!d) {
        if (!server.start()) {
            std::fprintf(stderr, "krt-shot: no DISPLAY and Xvfb did not start\n");
            return 1;
        }
        setenv("DISPLAY", server.name().c_str(), 1);
        d = XOpenDisplay(nullptr);
        if (!d) return 1;
    }

    khost::Module mod;
    if (!mod.open(o.clap)) {
        std::fprintf(stderr, "krt-shot: %s: %s\n", o.clap.c_str(), mod.error().c_str());
        return 1;
    }
    int status = 0;
    {
        khost::Instance inst(mod);
        if (!inst.create()) {
            std::fprintf(stderr, "krt-shot: the plug-in refused creation\n");
            return 1;
        }
        khost::EventList ev;
        for (auto& s : o.sets) ev.value(s.first, s.second);
        inst.flush(&ev, nullptr);
        if (o.signal > 0 && inst.activate(o.rate, 1, 256) && inst.startProcessing()) play(inst, o.rate, o.signal);

        auto* gui = inst.ext<clap_plugin_gui>(CLAP_EXT_GUI);
        if (!gui || !gui->create(inst.plugin(), CLAP_WINDOW_API_X11, false)) {
            std::fprintf(stderr, "krt-shot: the plug-in has no X11 editor\n");
            return 1;
        }
        uint32_t w = o.width, h = 0;
        gui->adjust_size(inst.plugin(), &w, &h);
        gui->set_size(inst.plugin(), w, h);
        Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, w, h, 0, 0, 0x101010);
        XMapWindow(d, parent);
        XSync(d, False);
        clap_window win{CLAP_WINDOW_API_X11, {}};
        win.x11 = parent;
        gui->set_parent(inst.plugin(), &win);
        gui->show(inst.plugin());

        // The plot is there once the current curve's blue shows in the plot
        // area below its legend, whose own blue line would count otherwise.
        const double s = w / 1390.0, m = w / 1200.0;
        const int plotTop = int(260 * s + (150 + 30) * m);
        auto t0 = std::chrono::steady_clock::now();
        auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        bool plotted = false;
        double settledAt = -1;
        int polls = 0;
        while (elapsed() < (o.wait ? o.timeout : 0.5)) {
            inst.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!o.wait || plotted) {
                if (settledAt < 0) settledAt = elapsed();
                if (elapsed() - settledAt > 0.4) break;  // a few more ticks for the status and meters
                continue;
            }
            if (++polls % 25 != 0) continue;  // reading the window back is slow
            if (cairo_surface_t* img = kshot::grab(d, parent)) {
                plotted = kshot::countColour(img, 77, 163, 255, 8, 0, plotTop, int(w), int(h)) > 100;
                cairo_surface_destroy(img);
            }
        }
        inst.fireTimers();
        XSync(d, False);
        cairo_surface_t* img = kshot::grab(d, parent);
        if (!img || cairo_surface_write_to_png(img, o.out.c_str()) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "krt-shot: could not write %s\n", o.out.c_str());
            status = 1;
        } else if (o.wait && !plotted) {
            std::fprintf(stderr, "krt-shot: the response plot did not appear within %.0f s\n", o.timeout);
            status = 2;
        }
        if (img) cairo_surface_destroy(img);
        gui->destroy(inst.plugin());
        inst.destroy();
        XDestroyWindow(d, parent);
    }
    XCloseDisplay(d);
    mod.close();
    return status;
}
