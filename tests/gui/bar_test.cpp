// The strip's INPUT text and the preset bar's hit areas, without a window.
#include <gtest/gtest.h>

#include "gui/gui.hpp"

namespace {

namespace bar = kgui::bar;

// The dBu belongs to the whole millivolts shown, as in the host's value text.
TEST(InputText, DbuOfTheShownMillivolts) {
    struct Case {
        double mv;
        const char* want;
    };
    const Case cases[] = {
        {100, "100 mV \xC2\xB7 -20.8 dBu"},      {1.4, "1 mV \xC2\xB7 -60.8 dBu"},
        {152.4848, "152 mV \xC2\xB7 -17.2 dBu"}, {0.4, "0 mV \xC2\xB7 -180.8 dBu"},
        {999.6, "1000 mV \xC2\xB7 -0.8 dBu"},
    };
    for (const Case& c : cases) EXPECT_EQ(kgui::inputText(c.mv), c.want) << c.mv;
}

TEST(BarHit, ControlsOfTheTopLine) {
    struct Case {
        double sx, sy;
        int want;
    };
    const Case cases[] = {
        {bar::NAME.mid(), 15, bar::H_NAME},
        {bar::PREV.mid(), 15, bar::H_PREV},
        {bar::NEXT.mid(), bar::ROW0, bar::H_NEXT},
        {bar::LIST.mid(), bar::ROW1, bar::H_LIST},
        {bar::SAVE.x0, 15, bar::H_SAVE},
        {bar::DEL.x1, 15, bar::H_DEL},
        {bar::OS_X0 + 0.5, 15, bar::H_OS},
        {bar::OS_X0 + 3.5 * bar::OS_W, 15, bar::H_OS + 3},
        {bar::OS_X0 + 4 * bar::OS_W + 1, 15, bar::NONE},  // the "runs" note is no control
        {(bar::PREV.x1 + bar::NEXT.x0) / 2, 15, bar::NONE},
        {bar::NAME.mid(), bar::ROW1 + 1, bar::NONE},  // the toggles' titles below
        {640, 15, bar::NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(bar::hit(c.sx, c.sy), c.want) << c.sx << ", " << c.sy;
}

}  // namespace
