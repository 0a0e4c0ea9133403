// Pointer events on the embedded editor, driven by the host's timer, reach
// the host as parameter values and gestures.
#include "tests/gui/hostrig.hpp"

namespace {

using hostrig::Editor;

// Panel coordinates are multiplied by this to get window pixels: x 330 lands at about 284.9.
constexpr double S = 1200 / 1390.0;            // panel scale at the default width
// About 224.5 pixels down. Offsets inside the strip are added unscaled, because strip units equal
// pixels at width 1200.
constexpr double STRIP = 260 * 1200 / 1390.0;  // first strip row

uint16_t type(const khost::EventList& l, uint32_t i) { return l.at(i)->type; }
// Any type but a value is read as a gesture, so pass only parameter value and gesture events.
clap_id paramOf(const khost::EventList& l, uint32_t i) {
    const clap_event_header* h = l.at(i);
    if (h->type == CLAP_EVENT_PARAM_VALUE) return reinterpret_cast<const clap_event_param_value*>(h)->param_id;
    return reinterpret_cast<const clap_event_param_gesture*>(h)->param_id;
}

TEST_F(Editor, DragOnGainIsOneGestureWithValuesBetween) {
    open();
    int flushes = inst->flushRequests();
    double x = 330 * S, y = 138 * S;
    button(ButtonPress, x, y, 1, 1000);
    tick();
    // Four moves of 25 panel units, each worth 1.0 on a 0 to 10 knob, take the value from 5 to 9.
    for (int k = 1; k <= 4; ++k) {
        motion(x, y - 25 * k * S);
        tick();
    }
    // Released where the last move ended, so the release itself adds no travel.
    button(ButtonRelease, x, y - 100 * S, 1, 2000);
    tick();
    EXPECT_GT(inst->flushRequests(), flushes);
    khost::EventList out;
    inst->flush(nullptr, &out);
    // Stops here on a short list, since size() - 1 is unsigned and would wrap on an empty one.
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(type(out, 0), CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(type(out, out.size() - 1), CLAP_EVENT_PARAM_GESTURE_END);
    double last = 5;
    for (uint32_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(paramOf(out, i), 0u);
        if (i > 0 && i + 1 < out.size()) {
            ASSERT_EQ(type(out, i), CLAP_EVENT_PARAM_VALUE);
            // Strictly rising: a repeated value fails as well as a falling one.
            EXPECT_GT(*out.valueAt(i), last);
            last = *out.valueAt(i);
        }
    }
    EXPECT_DOUBLE_EQ(last, 9.0);  // 100 of the 250 panel units of the full range
    EXPECT_DOUBLE_EQ(*inst->paramValue(0), 9.0);
}

TEST_F(Editor, WheelDoubleClickAndSwitchClicks) {
    open();
    button(ButtonPress, 330 * S, 138 * S, 4, 1000);  // one notch up on GAIN
    tick();
    EXPECT_DOUBLE_EQ(*inst->paramValue(0), 5.2);

    set(12, 1000);
    double xi = 1010, yi = STRIP + 72;
    button(ButtonPress, xi, yi, 1, 3000);
    button(ButtonRelease, xi, yi, 1, 3050);
    // 200 ms after the first press, close enough to count as a double click.
    button(ButtonPress, xi, yi, 1, 3200);
    button(ButtonRelease, xi, yi, 1, 3250);
    tick();
    EXPECT_DOUBLE_EQ(*inst->paramValue(12), 100);

    button(ButtonPress, 450, STRIP + 80, 1, 5000);  // SPEAKER
    tick();
    EXPECT_DOUBLE_EQ(*inst->paramValue(20), 1);
    // A full second later, so this is a second single click and toggles back.
    button(ButtonPress, 450, STRIP + 80, 1, 6000);
    tick();
    EXPECT_DOUBLE_EQ(*inst->paramValue(20), 0);
}

TEST_F(Editor, ClickInAColumnGapDoesNothing) {
    open();
    // Empties whatever opening queued, so that the list below holds only what the click caused.
    khost::EventList drained;
    inst->flush(nullptr, &drained);
    int flushes = inst->flushRequests();
    button(ButtonPress, 112, STRIP + 80, 1, 1000);
    button(ButtonRelease, 112, STRIP + 80, 1, 1050);
    tick();
    khost::EventList out;
    inst->flush(nullptr, &out);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(inst->flushRequests(), flushes);
}

TEST_F(Editor, DestroyMidDragEndsTheGesture) {
    open();
    button(ButtonPress, 1290 * S, 138 * S, 1, 1000);  // MASTER
    tick();
    // The button is still down: no release is sent, so the closing event must come from destroy.
    gui->destroy(pl());
    khost::EventList out;
    inst->flush(nullptr, &out);
    // The pointer never moved, so no value event stands between begin and end.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(type(out, 0), CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(type(out, 1), CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(paramOf(out, 1), 5u);
}

}  // namespace
