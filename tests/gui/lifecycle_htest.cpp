// The "clap.gui" lifecycle as hosts drive it, through the dlopen host.
#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/deadline.hpp"
#include "tests/gui/hostrig.hpp"

namespace {

using hostrig::Editor;

// The editor is created but never given a parent, so every answer here has to come without an
// editor window inside a host window.
TEST_F(Editor, SizeAndResizeHints) {
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->create(pl(), CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->get_size(pl(), &w, &h));
    EXPECT_EQ(w, 1200u);
    EXPECT_EQ(h, 674u);
    struct Case {
        uint32_t in, w, h;
    };
    // Width is clamped to 700..2600, then height follows as width * 781 / 1390, rounded to
    // nearest: 500 becomes 700 and gives 393.3, so 393; 3000 becomes 2600 and gives 1460.9, so
    // 1461.
    const Case cases[] = {
        {500, 700, 393}, {700, 700, 393}, {3000, 2600, 1461}, {1390, 1390, 781}, {1000, 1000, 562}};
    for (const Case& c : cases) {
        w = c.in;
        h = 12345;  // ignored
        ASSERT_TRUE(gui->adjust_size(pl(), &w, &h));
        EXPECT_EQ(w, c.w) << c.in;
        EXPECT_EQ(h, c.h) << c.in;
    }
    clap_gui_resize_hints hints{};
    ASSERT_TRUE(gui->get_resize_hints(pl(), &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically && hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 1390u);
    EXPECT_EQ(hints.aspect_ratio_height, 781u);
    EXPECT_TRUE(gui->can_resize(pl()));
    EXPECT_FALSE(gui->set_scale(pl(), 2.0));
    EXPECT_TRUE(gui->is_api_supported(pl(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->is_api_supported(pl(), CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(gui->is_api_supported(pl(), CLAP_WINDOW_API_WAYLAND, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(pl(), &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    // An editor already exists here, but a repeated embedded X11 create is accepted (order CCPWD
    // below), so these refusals come from the floating flag and the API name.
    EXPECT_FALSE(gui->create(pl(), CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(gui->create(pl(), CLAP_WINDOW_API_WAYLAND, false));
}

// Each letter one call: C create, S set_size(800 wide), P set_parent into the
// test's parent, W show, H hide, D destroy. After every call the timer count,
// the editor window and its map state must match what was done so far.
TEST_F(Editor, LifecycleOrdersHostsUse) {
    const char* orders[] = {"CPWHD", "CSPWD", "CPSWSD", "CCPWD", "CPWDCPWD", "CPPWD", "CSPWHWD", "CD"};
    for (const char* order : orders) {
        SCOPED_TRACE(order);
        // Each order starts on a fresh instance. Assigning it destroys the previous one, so gui
        // must be fetched again before use.
        inst = std::make_unique<khost::Instance>(hostrig::module());
        ASSERT_TRUE(inst->create());
        gui = inst->ext<clap_plugin_gui>(CLAP_EXT_GUI);
        if (parent) XDestroyWindow(d, parent);
        makeParent(1400, 800);
        bool created = false, parented = false, shown = false;
        // The size expected until an S. D does not reset it, which holds because no listed order
        // creates again after an S.
        uint32_t wantW = 1200, wantH = 674;
        for (const char* op = order; *op; ++op) {
            clap_window win{CLAP_WINDOW_API_X11, {}};
            win.x11 = parent;
            switch (*op) {
                case 'C':
                    ASSERT_TRUE(gui->create(pl(), "x11", false));
                    created = true;
                    break;
                case 'S':
                    wantW = 800;
                    wantH = 450;
                    ASSERT_TRUE(gui->set_size(pl(), wantW, wantH));
                    break;
                case 'P':
                    ASSERT_TRUE(gui->set_parent(pl(), &win));
                    parented = true;
                    // Parenting alone must not map the window; it becomes viewable only with the
                    // next show.
                    shown = false;
                    break;
                case 'W':
                    ASSERT_TRUE(gui->show(pl()));
                    shown = parented;
                    break;
                case 'H':
                    ASSERT_TRUE(gui->hide(pl()));
                    shown = false;
                    break;
                case 'D':
                    gui->destroy(pl());
                    created = parented = shown = false;
                    break;
            }
            tick();
            // One timer lives from create to destroy, so the second C in CCPWD must not register
            // another.
            EXPECT_EQ(inst->timers().size(), created ? 1u : 0u) << "after " << *op;
            Window c = child();
            ASSERT_EQ(c != 0, parented) << "after " << *op;
            if (c) {
                XWindowAttributes a;
                ASSERT_TRUE(XGetWindowAttributes(d, c, &a));
                EXPECT_EQ(uint32_t(a.width), wantW) << "after " << *op;
                EXPECT_EQ(uint32_t(a.height), wantH) << "after " << *op;
                // IsViewable also needs every ancestor mapped, which makeParent has seen to, so
                // this reflects the editor window's own map state.
                EXPECT_EQ(a.map_state == IsViewable, shown) << "after " << *op;
            }
        }
        if (created) {
            EXPECT_EQ(inst->timers()[0].periodMs, 33u);
        }
    }
}

TEST_F(Editor, SetParentBeforeCreateFailsAndDestroyingTheInstanceClosesAnOpenEditor) {
    makeParent(1200, 674);
    clap_window win{CLAP_WINDOW_API_X11, {}};
    win.x11 = parent;
    EXPECT_FALSE(gui->set_parent(pl(), &win));
    EXPECT_FALSE(gui->show(pl()));
    EXPECT_FALSE(gui->hide(pl()));
    ASSERT_TRUE(gui->create(pl(), "x11", false));
    ASSERT_TRUE(gui->set_parent(pl(), &win));
    ASSERT_TRUE(gui->show(pl()));
    tick();
    ASSERT_NE(child(), 0u);
    inst->destroy();  // no gui destroy first
    XSync(d, False);
    EXPECT_EQ(child(), 0u);  // the window went with the connection
}

TEST_F(Editor, ParentThatVanishedIsSurvived) {
    open();
    XDestroyWindow(d, parent);  // the host's window goes first
    // Cleared so that TearDown does not destroy the same window id again, which would raise an X
    // error on the test's connection.
    parent = 0;
    XSync(d, False);
    // Destroying the parent took its child windows along, so the tick, hide and destroy all run
    // with the editor's window already gone.
    inst->fireTimers();
    gui->hide(pl());
    gui->destroy(pl());
    EXPECT_TRUE(inst->timers().empty());
}

TEST_F(Editor, WithoutAReachableDisplayCreateFailsCleanly) {
    std::string keep = std::getenv("DISPLAY");
    // Two ways to fail: no DISPLAY at all, and one naming a display that cannot be opened. The
    // fixture's own connection is already open and unaffected.
    for (const char* bad : {"", ":4095"}) {
        if (*bad)
            setenv("DISPLAY", bad, 1);
        else
            unsetenv("DISPLAY");
        EXPECT_FALSE(gui->create(pl(), "x11", false)) << "DISPLAY=" << bad;
        uint32_t w = 0, h = 0;
        // The size is still answered after a failed create, with the default width.
        EXPECT_TRUE(gui->get_size(pl(), &w, &h));
        EXPECT_EQ(w, 1200u);
        EXPECT_TRUE(inst->timers().empty());
        // Destroy after a failed create must be harmless, and must leave the instance able to
        // create later.
        gui->destroy(pl());
    }
    setenv("DISPLAY", keep.c_str(), 1);
    EXPECT_TRUE(gui->create(pl(), "x11", false));  // and a later one succeeds
    EXPECT_EQ(inst->timers().size(), 1u);
}

TEST_F(Editor, DestroyWhileThePlotJobRunsReturnsPromptly) {
    // Run on its own (as ctest does) nothing is built yet, so the job has a
    // whole build and settle ahead of it when the instance goes.
    open();  // the first frame starts the job
    // The clock starts after open() returns, so only the teardown counts against the limit,
    // including any wait for the job.
    auto t0 = std::chrono::steady_clock::now();
    inst->destroy();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, ktest::deadline(std::chrono::seconds(3)));
}

}  // namespace
