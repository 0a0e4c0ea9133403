// The X error guard: swallowing on our displays, passing on for others,
// nesting, and giving way to a handler somebody else installed meanwhile.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "gui/ohx.hpp"
#include "tests/gui/xserver.hpp"

namespace {

int foreignErrors = 0;
int foreign(Display*, XErrorEvent*) {
    ++foreignErrors;
    return 0;
}
int intruder(Display*, XErrorEvent*) { return 0; }

// A request that fails: mapping a window id that does not exist.
void provoke(Display* d) {
    XMapWindow(d, 0x7FFFFFF0);
    XSync(d, False);
}

struct Guarded : ::testing::Test {
    Display* ours = nullptr;
    Display* theirs = nullptr;
    void SetUp() override {
        ASSERT_NE(xserver::display(), nullptr);
        ours = XOpenDisplay(xserver::display());
        theirs = XOpenDisplay(xserver::display());
        ASSERT_TRUE(ours && theirs);
        ohx::addDisplay(ours);
        XSetErrorHandler(foreign);
        foreignErrors = 0;
    }
    void TearDown() override {
        ohx::removeDisplay(ours);
        XCloseDisplay(ours);
        XCloseDisplay(theirs);
        XSetErrorHandler(nullptr);
    }
};

TEST_F(Guarded, SwallowsOurErrorsAndPassesOthersOn) {
    int before = ohx::reg().errors.load();
    {
        ohx::Guard g;
        provoke(ours);
        EXPECT_EQ(ohx::reg().errors.load(), before + 1);
        EXPECT_EQ(foreignErrors, 0);
        provoke(theirs);
        EXPECT_EQ(foreignErrors, 1);
        XMapWindow(ours, 0x7FFFFFF0);  // not synced: the guard's end brings it in
    }
    EXPECT_EQ(ohx::reg().errors.load(), before + 2);
    EXPECT_EQ(XSetErrorHandler(foreign), foreign);  // restored
}

TEST_F(Guarded, NestedGuardsInstallOnceAndRestoreOnce) {
    {
        ohx::Guard outer;
        EXPECT_EQ(ohx::depth(), 1);
        EXPECT_EQ(ohx::prevH(), foreign);
        {
            ohx::Guard inner;
            EXPECT_EQ(ohx::depth(), 2);
            EXPECT_EQ(ohx::prevH(), foreign);
        }
        // Still ours after the inner guard ended.
        XErrorHandler now = XSetErrorHandler(ohx::onError);
        EXPECT_EQ(now, ohx::onError);
        provoke(ours);
        EXPECT_EQ(foreignErrors, 0);
    }
    EXPECT_EQ(ohx::depth(), 0);
    EXPECT_EQ(ohx::prevH(), nullptr);
    EXPECT_EQ(XSetErrorHandler(foreign), foreign);
}

TEST_F(Guarded, HandlerInstalledMeanwhileStays) {
    {
        ohx::Guard g;
        XSetErrorHandler(intruder);
    }
    EXPECT_EQ(XSetErrorHandler(foreign), intruder);
}

}  // namespace
