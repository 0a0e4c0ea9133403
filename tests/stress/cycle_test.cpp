// One whole life of an instance as a host drives it: create, activate,
// process with the editor open and its timer ticking, a configuration change
// that starts a builder, close, deactivate, destroy. Its main use is the
// leak check: under LeakSanitizer any allocation it leaves behind fails it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "tests/gui/xserver.hpp"
#include "tests/stress/bound.hpp"
#include "tools/host/host.hpp"

namespace {

TEST(Cycle, CreateActivateProcessEditorDestroy) {
    ASSERT_NE(xserver::display(), nullptr) << "Xvfb did not start";
    khost::Module m;
    ASSERT_TRUE(m.open(KRT_CLAP_PATH)) << m.error();
    Display* d = XOpenDisplay(xserver::display());
    ASSERT_NE(d, nullptr);
    {
        khost::Instance inst(m);
        ASSERT_TRUE(inst.create());
        ASSERT_TRUE(inst.activate(8000, 1, 256));
        ASSERT_TRUE(inst.startProcessing());

        auto* gui = inst.ext<clap_plugin_gui>(CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
        ASSERT_TRUE(gui->create(inst.plugin(), CLAP_WINDOW_API_X11, false));
        uint32_t w = 800, h = 0;
        gui->adjust_size(inst.plugin(), &w, &h);
        ASSERT_TRUE(gui->set_size(inst.plugin(), w, h));
        Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, w, h, 0, 0, 0);
        XMapWindow(d, parent);
        XSync(d, False);
        clap_window win{CLAP_WINDOW_API_X11, {}};
        win.x11 = parent;
        ASSERT_TRUE(gui->set_parent(inst.plugin(), &win));
        ASSERT_TRUE(gui->show(inst.plugin()));

        double loudest = 0;
        bool safe = true;
        for (int b = 0; b < 40; ++b) {
            auto in = khost::Bus::floats(2, 256), out = khost::Bus::floats(2, 256);
            for (uint32_t i = 0; i < 256; ++i)
                in.f32[0][i] = in.f32[1][i] = float(0.5 * std::sin(0.06 * (b * 256 + i)));
            khost::EventList ev;
            if (b == 10) ev.value(17, 1);  // BAL OUT: a rebuild on a builder thread
            inst.process(256, &in, &out, &ev);
            for (uint32_t i = 0; i < 256; ++i) {
                safe = safe && stress::safe(out.f32[0][i]) && stress::safe(out.f32[1][i]);
                loudest = std::max(loudest, double(std::fabs(out.f32[0][i])));
            }
            inst.pump();
            inst.fireTimers();
        }
        EXPECT_TRUE(safe);
        EXPECT_GT(loudest, 1e-3);

        gui->destroy(inst.plugin());
        XDestroyWindow(d, parent);
        inst.destroy();  // stops processing, deactivates (joining the builder), destroys
    }
    XCloseDisplay(d);
    m.close();
}

}  // namespace
