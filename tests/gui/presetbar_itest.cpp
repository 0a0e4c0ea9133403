// The preset bar and the oversampling selector of a real editor window on
// the real Plugin record and preset library: pointer events sent to the
// window, keys typed through XTest into the focus the bar takes, presets in
// a private XDG_DATA_HOME.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gui/gui.hpp"
#include "gui/ohx.hpp"
#include "plugin/presets.hpp"
#include "tests/gui/xserver.hpp"
#include "tests/rig/inproc.hpp"

namespace {

namespace bar = kgui::bar;
using kgui::BarMode;

struct PresetBar : ::testing::Test {
    std::string dir;
    std::unique_ptr<inproc::Host> h;
    kgui::Gui* g = nullptr;
    Display* ds = nullptr;  // the test's own connection, as another client of the server
    int width = 1200;
    Time t = 1000;

    void SetUp() override {
        ASSERT_NE(xserver::display(), nullptr) << "Xvfb did not start";
        char tmpl[] = "/tmp/krt-presetbar-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        h = std::make_unique<inproc::Host>();
        ASSERT_NE(h->p, nullptr);
        ds = XOpenDisplay(xserver::display());
        ASSERT_NE(ds, nullptr);
        open(1200);
    }
    void TearDown() override {
        h.reset();
        if (ds) XCloseDisplay(ds);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void open(int w) {
        width = w;
        if (!h->p->gui) {
            ASSERT_TRUE(g_create(h->pl, "x11", false));
        }
        ASSERT_TRUE(g_set_size(h->pl, uint32_t(w), uint32_t(std::lround(kgui::heightFor(w)))));
        clap_window win{CLAP_WINDOW_API_X11, {}};
        win.x11 = 0;  // the root window
        ASSERT_TRUE(g_set_parent(h->pl, &win));
        ASSERT_TRUE(g_show(h->pl));
        g = h->p->gui;
        tick();
    }
    void tick() {
        XSync(ds, False);
        h->tick();
    }
    double m() const { return width / 1200.0; }
    double devX(double sx) const { return sx * m(); }
    double devY(double sy) const { return 260 * width / 1390.0 + sy * m(); }

    void send(XEvent& e, long mask) {
        e.xany.display = ds;
        e.xany.window = g->window;
        XSendEvent(ds, g->window, False, mask, &e);
    }
    // A press (and for button 1 a release) at a strip point, then a tick.
    void click(double sx, double sy, unsigned b = 1) {
        XEvent e{};
        e.type = ButtonPress;
        e.xbutton.root = DefaultRootWindow(ds);
        e.xbutton.time = t += 1000;
        e.xbutton.x = int(std::lround(devX(sx)));
        e.xbutton.y = int(std::lround(devY(sy)));
        e.xbutton.button = b;
        e.xbutton.same_screen = True;
        send(e, ButtonPressMask);
        if (b == 1) {
            e.type = ButtonRelease;
            send(e, ButtonReleaseMask);
        }
        tick();
    }
    void press(const bar::Span& s) { click(s.mid(), (bar::ROW0 + bar::ROW1) / 2); }
    // The strip y of a line of the open list.
    double lineY(int line) const { return bar::LIST_Y0 + 4 + (line - g->pbar.scroll + 0.5) * bar::LINE; }
    int lineOf(const std::string& text) const {
        for (size_t k = 0; k < g->pbar.lines.size(); ++k)
            if (g->pbar.lines[k].text == text) return int(k);
        return -1;
    }

    // Keys go where the server's keyboard focus is, as a player's would.
    void key(KeySym ks) {
        KeyCode kc = XKeysymToKeycode(ds, ks);
        ASSERT_NE(kc, 0) << "no key for " << ks;
        bool shift = XkbKeycodeToKeysym(ds, kc, 0, 0) != ks;
        KeyCode sh = XKeysymToKeycode(ds, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(ds, sh, True, CurrentTime);
        XTestFakeKeyEvent(ds, kc, True, CurrentTime);
        XTestFakeKeyEvent(ds, kc, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(ds, sh, False, CurrentTime);
        tick();
    }
    void type(const std::string& s) {
        for (char c : s) key(c == ' ' ? KeySym(XK_space) : KeySym(static_cast<unsigned char>(c)));
    }
    Window focus() {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(ds, &w, &revert);
        return w;
    }
    std::string label() const { return kgui::presetLabel(g->presets); }
    double param(int id) const { return h->p->params[id].load(); }
    // The tone a preset file holds now (NAN for a file that is not there).
    double fileGain(const std::string& name) {
        preset::Preset pr;
        std::string error;
        return preset::loadFile(preset::userPath(name), pr, error) ? pr.tone[P_GAIN] : NAN;
    }
    void saveUser(const std::string& name, double gain) {
        preset::Preset pr;
        pr.name = name;
        pr.tone[P_GAIN] = gain;
        std::string error;
        ASSERT_TRUE(preset::save(pr, error)) << error;
    }
};

TEST_F(PresetBar, NextAndPreviousStepThroughTheListWrappingAtBothEnds) {
    const auto rows = preset::list();
    const int n = int(rows.size());
    ASSERT_GE(n, 3);
    EXPECT_EQ(label(), "No preset");
    struct Step {
        const bar::Span* button;
        int want;  // row loaded
    };
    const Step steps[] = {{&bar::NEXT, 0}, {&bar::NEXT, 1}, {&bar::PREV, 0}, {&bar::PREV, n - 1}, {&bar::NEXT, 0}};
    for (const Step& s : steps) {
        press(*s.button);
        const preset::Preset& want = preset::factory()[size_t(s.want)];
        EXPECT_EQ(h->p->presetKey, rows[size_t(s.want)].key);
        EXPECT_EQ(label(), want.name);
        for (int id : preset::TONE) EXPECT_EQ(param(id), want.tone[id]) << want.name << " id " << id;
    }
    g->setParam(P_GAIN, param(P_GAIN) + 1);
    tick();
    EXPECT_EQ(label(), preset::factory()[0].name + " *");
    preset::clearCurrent(h->p);
    press(bar::PREV);  // from no preset the previous is the last one
    EXPECT_EQ(h->p->presetKey, rows[size_t(n - 1)].key);
}

TEST_F(PresetBar, ListGroupsFactoryAndUserAndLoadsTheClickedRow) {
    saveUser("Zed Line", 1.5);
    saveUser("Alpha Thump", 8.5);
    press(bar::LIST);
    ASSERT_EQ(g->pbar.mode, BarMode::Listing);
    const auto& lines = g->pbar.lines;
    int user = lineOf("USER");
    ASSERT_EQ(lineOf("FACTORY"), 0);
    ASSERT_EQ(user, int(preset::factory().size()) + 1);
    ASSERT_EQ(int(lines.size()), user + 3);
    EXPECT_EQ(lines[size_t(user + 1)].text, "Alpha Thump");
    EXPECT_EQ(lines[size_t(user + 2)].text, "Zed Line");

    click(100, lineY(0));  // a heading: the list stays open, nothing loads
    EXPECT_EQ(g->pbar.mode, BarMode::Listing);
    EXPECT_EQ(label(), "No preset");

    click(100, lineY(user + 2));
    EXPECT_EQ(g->pbar.mode, BarMode::Closed);
    EXPECT_EQ(param(P_GAIN), 1.5);
    EXPECT_EQ(h->p->presetKey, preset::userPath("Zed Line"));
    EXPECT_EQ(label(), "Zed Line");
    EXPECT_NE(focus(), g->window);  // the keyboard went back
}

TEST_F(PresetBar, LongListScrollsWithTheWheel) {
    for (int i = 0; i < 25; ++i) saveUser("Take " + std::to_string(10 + i), i / 5.0);
    press(bar::LIST);
    int total = int(g->pbar.lines.size()), most = total - bar::LINES;
    ASSERT_GT(most, 5);
    for (int i = 0; i < 3; ++i) click(100, lineY(g->pbar.scroll + 5), 5);
    EXPECT_EQ(g->pbar.scroll, 3);
    for (int i = 0; i < total; ++i) click(100, lineY(g->pbar.scroll + 5), 5);
    EXPECT_EQ(g->pbar.scroll, most);
    EXPECT_EQ(param(P_OUT_TAP), 0);  // the wheel never reached the OUTPUT lever under the list
    click(100, lineY(total - 1));
    EXPECT_EQ(label(), "Take 34");
    EXPECT_DOUBLE_EQ(param(P_GAIN), 24 / 5.0);
}

TEST_F(PresetBar, SaveUnderATypedNameThenReloadReplaceAndDelete) {
    g->setParam(P_GAIN, 7.3);
    press(bar::SAVE);
    ASSERT_EQ(g->pbar.mode, BarMode::Naming);
    EXPECT_EQ(focus(), g->window);
    type("My Tonx");
    key(XK_BackSpace);
    type("e");
    EXPECT_EQ(g->pbar.typed, "My Tone");
    key(XK_Return);
    EXPECT_EQ(g->pbar.mode, BarMode::Closed);
    EXPECT_NE(focus(), g->window);
    EXPECT_DOUBLE_EQ(fileGain("My Tone"), 7.3);
    EXPECT_EQ(label(), "My Tone");

    g->setParam(P_GAIN, 2);
    tick();
    EXPECT_EQ(label(), "My Tone *");
    press(bar::LIST);
    int at = lineOf("My Tone");
    ASSERT_GT(at, lineOf("USER"));
    click(100, lineY(at));
    EXPECT_DOUBLE_EQ(param(P_GAIN), 7.3);
    EXPECT_EQ(label(), "My Tone");

    // The same name again: asked first, replaced only on the answer.
    g->setParam(P_GAIN, 4);
    press(bar::SAVE);
    type("My Tone");
    key(XK_Return);
    EXPECT_EQ(g->pbar.mode, BarMode::Replacing);
    EXPECT_DOUBLE_EQ(fileGain("My Tone"), 7.3);
    press(bar::SAVE);  // the question's "REPLACE"
    EXPECT_EQ(g->pbar.mode, BarMode::Closed);
    EXPECT_DOUBLE_EQ(fileGain("My Tone"), 4);

    press(bar::DEL);
    ASSERT_EQ(g->pbar.mode, BarMode::Deleting);
    key(XK_Return);
    EXPECT_FALSE(std::filesystem::exists(preset::userPath("My Tone")));
    EXPECT_EQ(label(), "No preset");
    EXPECT_DOUBLE_EQ(param(P_GAIN), 4);  // deleting a preset keeps the tone
}

// XSetInputFocus on a window that is not viewable fails with BadMatch: the
// error is swallowed, the question still opens and answers keys sent to it.
TEST_F(PresetBar, FocusRefusedOnAHiddenWindowIsSurvived) {
    ASSERT_TRUE(g_hide(h->pl));
    tick();
    int errors = ohx::reg().errors.load();
    press(bar::SAVE);
    EXPECT_EQ(g->pbar.mode, BarMode::Naming);
    EXPECT_GT(ohx::reg().errors.load(), errors);
    XEvent e{};
    e.type = KeyPress;
    e.xkey.root = DefaultRootWindow(ds);
    e.xkey.keycode = XKeysymToKeycode(ds, XK_Escape);
    e.xkey.same_screen = True;
    send(e, KeyPressMask);
    tick();
    EXPECT_EQ(g->pbar.mode, BarMode::Closed);
}

// A name the file system cannot take is refused with a note, and nothing is written.
TEST_F(PresetBar, UnusableNameIsRefusedWithANote) {
    press(bar::SAVE);
    type("..");
    key(XK_Return);
    EXPECT_EQ(g->pbar.mode, BarMode::Closed);
    EXPECT_FALSE(g->pbar.note.empty());
    EXPECT_EQ(preset::list().size(), preset::factory().size());
    EXPECT_EQ(label(), "No preset");
    press(bar::NEXT);  // the next action clears the note
    EXPECT_TRUE(g->pbar.note.empty());
}

TEST_F(PresetBar, DeleteIsOnlyOfferedForThePlayersPresets) {
    press(bar::NEXT);  // a factory preset
    press(bar::DEL);
    EXPECT_EQ(g->pbar.mode, BarMode::Closed);
    EXPECT_EQ(preset::list().size(), preset::factory().size());
}

// Escape (or a click away) leaves files, tone and current preset as they were.
TEST_F(PresetBar, EscapeAndClicksAwayCancelAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(PresetBar&)> act;
        BarMode after;
    };
    const Case cases[] = {
        {"typing a name",
         [](PresetBar& f) {
             f.press(bar::SAVE);
             f.type("Half");
             f.key(XK_Escape);
         },
         BarMode::Closed},
        {"replace question: back to the name",
         [](PresetBar& f) {
             f.press(bar::SAVE);
             f.type("Keep");
             f.key(XK_Return);
             f.key(XK_Escape);
         },
         BarMode::Naming},
        {"replace question: cancel button",
         [](PresetBar& f) {
             f.press(bar::SAVE);
             f.type("Keep");
             f.key(XK_Return);
             f.press(bar::DEL);
             f.press(bar::DEL);
         },
         BarMode::Closed},
        {"delete question",
         [](PresetBar& f) {
             f.press(bar::DEL);
             f.key(XK_Escape);
         },
         BarMode::Closed},
        {"open list",
         [](PresetBar& f) {
             f.press(bar::LIST);
             f.key(XK_Escape);
         },
         BarMode::Closed},
        {"click below the open list",
         [](PresetBar& f) {
             f.press(bar::LIST);
             f.click(700, 300);
         },
         BarMode::Closed},
        {"typing while the host moves the editor to a new parent",
         [](PresetBar& f) {
             f.press(bar::SAVE);
             f.type("Moved");
             f.open(f.width);
         },
         BarMode::Closed},
        {"typing, then a click on a knob",
         [](PresetBar& f) {
             f.press(bar::SAVE);
             f.type("Gone");
             f.click(450, 80);  // on the SPEAKER lever: the question goes, the lever moves
         },
         BarMode::Closed},
    };
    saveUser("Keep", 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g->closeBar();
        press(bar::LIST);
        click(100, lineY(lineOf("Keep")));
        ASSERT_EQ(label(), "Keep");
        g->setParam(P_BASS, 6.5);  // an edit the cancel must not lose
        g->setParam(P_SPEAKER, 0);
        tick();
        c.act(*this);
        EXPECT_EQ(g->pbar.mode, c.after);
        EXPECT_EQ(label(), "Keep *");
        EXPECT_EQ(param(P_BASS), 6.5);
        EXPECT_EQ(param(P_GAIN), 3);
        EXPECT_DOUBLE_EQ(fileGain("Keep"), 3);
        EXPECT_EQ(preset::list().size(), preset::factory().size() + 1);
        if (c.after == BarMode::Closed) {
            EXPECT_NE(focus(), g->window);
        }
    }
    EXPECT_EQ(param(P_SPEAKER), 1);  // the last case's click did arrive
}

TEST_F(PresetBar, OversamplingSelectorSetsTheParameterAndShowsWhatRuns) {
    // Amber pixels of the "runs" note in a frame drawn like the window's.
    auto noteInk = [&] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g->width, g->height);
        cairo_t* cr = cairo_create(s);
        g->drawTo(cr);
        cairo_destroy(cr);
        cairo_surface_flush(s);
        int n = 0;
        const unsigned char* d = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        for (double sy = bar::ROW0; sy < bar::ROW1; sy += 0.5)
            for (double sx = bar::OS_NOTE; sx < bar::OS_NOTE + 45; sx += 0.5) {
                uint32_t c = *reinterpret_cast<const uint32_t*>(d + int(devY(sy)) * stride + 4 * int(devX(sx)));
                n += (c >> 16 & 255) > 150 && (c >> 8 & 255) > 100 && (c & 255) < 110;
            }
        cairo_surface_destroy(s);
        return n;
    };
    for (int w : {1200, 700}) {
        SCOPED_TRACE(w);
        open(w);
        h->p->sampleRate = 48000;
        for (int k : {2, 0, 3, 1}) {
            click(bar::OS_X0 + (k + 0.5) * bar::OS_W, (bar::ROW0 + bar::ROW1) / 2);
            EXPECT_EQ(param(P_OVERSAMPLING), k);
        }
        click(bar::OS_X0 + 10, 15, 4);
        EXPECT_EQ(param(P_OVERSAMPLING), 2);
        for (int i = 0; i < 3; ++i) click(bar::OS_X0 + 10, 15, 5);
        EXPECT_EQ(param(P_OVERSAMPLING), 0);
    }
    open(1200);
    struct Case {
        double rate, choice;
        const char* status;  // the factor the status names
        bool note;
    };
    const Case cases[] = {{48000, 2, "\xC2\xB7 4x", false},
                          {192000, 3, "\xC2\xB7 2x", true},
                          {96000, 3, "\xC2\xB7 4x", true},
                          {192000, 1, "\xC2\xB7 2x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        h->p->sampleRate = c.rate;
        g->setParam(P_OVERSAMPLING, c.choice);
        tick();
        EXPECT_NE(h->p->statusLine.find(c.status), std::string::npos) << h->p->statusLine;
        EXPECT_EQ(noteInk() > 20, c.note);
    }
    // While playing, the status names the factor of the amplifier that plays
    // (its key's units digit) until the rebuilt one takes over.
    h->p->sampleRate = 48000;
    g->setParam(P_OVERSAMPLING, 3);
    h->p->active.store(true);
    h->p->cfgCur.store(22);
    tick();
    EXPECT_NE(h->p->statusLine.find("Hz \xC2\xB7 2x"), std::string::npos) << h->p->statusLine;
    h->p->cfgCur.store(8);
    tick();
    EXPECT_NE(h->p->statusLine.find("Hz \xC2\xB7 8x"), std::string::npos) << h->p->statusLine;
    h->p->active.store(false);
}

}  // namespace
