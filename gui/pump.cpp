// Pointer input: hit testing, knob and switch mapping, the X event loop and
// the repaint signature.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "gui/gui.hpp"
#include "plugin/osfactor.hpp"

namespace kgui {
namespace {

constexpr double INPUT_DEF = 5.406910566064481;  // knob position of 100 mV

double sq(double x) { return x * x; }

bool inSwitch(double px, double py, int j) {
    return std::fabs(px - KRTSW[j].x) <= 32 && std::fabs(py - KRTSW[j].y) <= 52;
}

bool inJack(double px, double py, int j) { return sq(px - JACK_X[j]) + sq(py - JACK_Y) <= 36 * 36; }

}  // namespace

// Seconds on the steady clock, so intervals such as the one between plot requests are not upset
// when the system time is changed.
double now() {  // [any]
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Knob ids 0 to 5 are the amplifier panel's, 9 to 11 the strip's. Any other id also yields
// P_MISMATCH, so callers must rule out the -1 of a missed hit first.
int knobParam(int id) {  // [any]
    if (id >= 0 && id < 6) return KPARAM[id];
    return id == 9 ? P_IN_LEVEL : id == 10 ? P_OUT_LEVEL : P_MISMATCH;
}

// Columns are 88 units wide at a pitch of 100, starting at 18. A point at x = 110 falls in the
// 12-unit gap between the first two and gives -1.
int stripColumn(double sx, double sy) {  // [any]
    if (sy < 26 || sy > 148) return -1;
    for (int c = 0; c < 6; ++c)
        if (sx >= 18 + 100 * c && sx <= 106 + 100 * c) return c;
    return -1;
}

// The window holds two drawings with their own units: the panel is 1390 wide and the strip 1200
// wide, starting 260 panel units down. The point is converted to each in turn and tested against
// circles of radius 52 and 32.
int Gui::hitKnob(double x, double y) const {  // [main]
    double s = width / 1390.0, m = width / 1200.0;
    double px = x / s, py = y / s;
    for (int i = 0; i < 6; ++i)
        if (sq(px - KRTKNOB[i].x) + sq(py - 138) <= 2704) return i;
    double sx = x / m, sy = (y - 260 * s) / m;
    for (int k = 0; k < 3; ++k)
        if (sq(sx - KN_X[k]) + sq(sy - 72) <= 1024) return 9 + k;
    return -1;
}

// Turns a parameter into a position on the common 0 to 10 knob scale; setKnob() is the way back,
// so the two must be changed together. Output level is linear from -36 to 24 dB, which puts 0 dB
// at position 6.
double Gui::knobVal(int id) const {  // [main]
    if (id >= 0 && id < 6) {
        double v = getParam(KPARAM[id]);
        return KPARAM[id] == P_FREQ ? v * 2.5 : v;
    }
    // Logarithmic, with 1 at position 0 and 5000 at 10. The clamp keeps the logarithm away from
    // zero and negative values.
    if (id == 9) return std::log(std::clamp(getParam(P_IN_LEVEL), 1.0, 5000.0)) / std::log(5000.0) * 10;
    if (id == 10) return (getParam(P_OUT_LEVEL) + 36) / 60 * 10;
    return getParam(P_MISMATCH);
}

void Gui::setKnob(int id, double pos) {       // [main]
    pos = pos > 0 ? std::min(pos, 10.0) : 0;  // NaN ends at 0 too
    if (id >= 0 && id < 6) {
        int p = KPARAM[id];
        // The frequency choice snaps to whole steps 2.5 positions apart, so position 6 gives
        // round(2.4) = 2. The other panel knobs move in tenths.
        setParam(p, p == P_FREQ ? std::round(pos / 2.5) : std::round(pos * 10) / 10);
    } else if (id == 9) {
        setParam(P_IN_LEVEL, std::clamp(std::round(std::pow(5000.0, pos / 10)), 1.0, 5000.0));
    } else if (id == 11) {
        setParam(P_MISMATCH, std::round(pos * 10) / 10);
    } else {
        // Output level moves in half decibels: position 6.2 is 1.2 dB and is stored as 1.0.
        setParam(P_OUT_LEVEL, std::round((pos / 10 * 60 - 36) * 2) / 2);
    }
}

// A dir of -1 moves the lever up, 1 moves it down, and 0 means a plain click.
void Gui::moveSwitch(int param, int dir) {  // [main]
    double cur = getParam(param);
    if (param == P_TAPER || param == P_SUPPLY) {
        // Three-position switches stop at their ends instead of wrapping, and a dir of 0 steps
        // down by one.
        setParam(param, std::clamp(std::round(cur) + (dir ? dir : 1), 0.0, 2.0));
    } else if (dir != 0) {
        bool up = dir < 0;
        // SPEAKER lists "ON" on top, every other lever lists its 0 on top.
        setParam(param, param == P_SPEAKER ? (up ? 1 : 0) : (up ? 0 : 1));
    } else {
        setParam(param, cur <= 0.5 ? 1 : 0);
    }
}

// Drains the queued X events first and then repaints at most once, either because an event changed
// something or because the signature shows a change from elsewhere, such as host automation or the
// meters.
void Gui::pump() {  // [main]
    if (!display) return;
    bool changed = false;
    double s = width / 1390.0, m = width / 1200.0;
    while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
        if (window == 0) continue;
        // Once the window is gone its surface is released and window becomes 0. Later events are
        // still taken off the queue but ignored, and the repaint below is skipped.
        if (e.type == DestroyNotify && e.xdestroywindow.window == window) {
            if (surface) cairo_surface_destroy(surface);
            surface = nullptr;
            window = 0;
            continue;
        }
        if (e.xany.window != window) continue;
        switch (e.type) {
            case ButtonPress: {
                double x = e.xbutton.x, y = e.xbutton.y;
                double px = x / s, py = y / s, sx = x / m, sy = (y - 260 * s) / m;
                unsigned b = e.xbutton.button;
                // The bar sees each press first, so a press it takes does not also reach a control
                // beneath it.
                if (barPress(sx, sy, b)) {
                    changed = true;
                } else if (b == 4 || b == 5) {
                    int id = hitKnob(x, y);
                    if (id >= 0) {
                        setKnob(id, knobVal(id) + (b == 4 ? 0.2 : -0.2));
                    } else {
                        int c = stripColumn(sx, sy);
                        if (c >= 0) moveSwitch(SW_P[c], b == 4 ? -1 : 1);
                    }
                    changed = true;
                } else if (b == 1) {
                    int id = hitKnob(x, y);
                    if (std::fabs(sx - 1010) < 85 && sy > 136 && sy < 154) {
                        if (getParam(P_INPUT_REF) > 0.5)
                            setParam(P_INPUT_REF, 0);
                        else if (resetPeak)
                            resetPeak();
                        changed = true;
                    } else if (id >= 0) {
                        double t = e.xbutton.time / 1000.0;
                        // Event times are whole milliseconds: 350 ms apart is not a double click.
                        if (id == lastClickKnob && t - lastClickTime < 0.35 - 1e-9) {
                            // Double click restores a default position: for output level 6 is 0
                            // dB, and for the panel knobs 5 is the middle.
                            setKnob(id, id == 9 ? INPUT_DEF : id == 10 ? 6 : id == 11 ? 8 : 5);
                        } else {
                            dragKnob = id;
                            dragY0 = y;
                            // The drag keeps the pointer height and knob position from the press,
                            // and each motion is computed from these. Rounding in setKnob()
                            // therefore does not add up over a slow drag.
                            dragV0 = knobVal(id);
                            if (gesture) gesture(knobParam(id), true);
                        }
                        hoverActive = true;
                        lastClickTime = t;
                        lastClickKnob = id;
                        changed = true;
                    } else if (inJack(px, py, 0) || inJack(px, py, 1) || inSwitch(px, py, 0) ||
                               inSwitch(px, py, 1)) {
                        if (inJack(px, py, 0))
                            setParam(P_JACK, 0);
                        else if (inJack(px, py, 1))
                            setParam(P_JACK, 1);
                        else {
                            int p = SWPARAM[inSwitch(px, py, 0) ? 0 : 1];
                            setParam(p, getParam(p) <= 0.5 ? 1 : 0);
                        }
                        changed = true;
                    } else if (int c = stripColumn(sx, sy); c >= 0) {
                        int p = SW_P[c];
                        // Three-position switches move towards the half that was clicked, while
                        // two-position ones flip wherever they are hit.
                        if (p == P_TAPER || p == P_SUPPLY)
                            moveSwitch(p, sy < 88 ? -1 : 1);
                        else
                            moveSwitch(p, 0);
                        changed = true;
                    }
                }
                break;
            }
            case ButtonRelease:
                if (e.xbutton.button == 1 && dragKnob >= 0) {
                    if (gesture) gesture(knobParam(dragKnob), false);
                    dragKnob = -1;
                    changed = true;
                }
                break;
            case MotionNotify: {
                double x = e.xmotion.x, y = e.xmotion.y;
                if (barMotion(x / m, (y - 260 * s) / m)) changed = true;
                if (dragKnob >= 0) {
                    // Divided by the drawing scale so that the feel follows the window size: full
                    // travel takes 250 panel units or 200 strip units. At a width of 1390, moving
                    // up 50 pixels turns a panel knob by 2.
                    double k = dragKnob < 6 ? 0.04 / s : 0.05 / m;
                    setKnob(dragKnob, (dragY0 - y) * k + dragV0);
                    changed = true;
                    // Leaves the switch case early, so hover stays as it was for the whole drag.
                    break;
                }
                int id = hitKnob(x, y);
                bool active = true;
                if (id < 0) {
                    double px = x / s, py = y / s;
                    // Hover codes 20 and 21 stand for the two panel switches, 30 and 31 for the
                    // jacks; knobs keep their own ids.
                    if (std::fabs(px - KRTSW[0].x) <= 32)
                        id = std::fabs(py - KRTSW[0].y) <= 52 ? 20 : -1;
                    else if (std::fabs(px - KRTSW[1].x) <= 32)
                        id = std::fabs(py - KRTSW[1].y) <= 52 ? 21 : -1;
                    else if (inJack(px, py, 0))
                        id = 30;
                    else if (inJack(px, py, 1))
                        id = 31;
                    active = id >= 0;
                }
                hoverActive = active;
                if (hover != id) changed = true;
                hover = id;
                break;
            }
            case LeaveNotify:
                if (hover >= 0) changed = true;
                hover = -1;
                // A drag can go on outside the window, so the active state is kept until no knob
                // is held.
                if (dragKnob < 0) hoverActive = false;
                break;
            case KeyPress:
                if (barKey(e.xkey)) changed = true;
                break;
            case Expose: changed = true; break;
            default: break;
        }
    }
    if (window != 0) {
        std::string sig = signature();
        if (changed || sig != lastSignature) {
            lastSignature = sig;
            repaint();
        }
    }
}

// Condenses what the picture depends on into one string, rounded to about what can be seen, so
// that pump() can skip frames that would look the same.
std::string Gui::signature() const {  // [main]
    char buf[512];
    size_t n = 0;
    auto put = [&](const char* fmt, auto... a) {
        if (n >= sizeof buf - 1) return;
        int w = std::snprintf(buf + n, sizeof buf - n, fmt, a...);
        if (w > 0) n = std::min(n + size_t(w), sizeof buf - 1);
    };
    buf[0] = 0;
    for (int i = 0; i < NPARAM; ++i) put("%.4g|", getParam(i));
    put("%.1f|", peakDb);
    for (double h : meterHold) {
        double c = std::clamp(h, 0.0, 999.0);
        // clamp passes NaN through because its comparisons are false, and lround has no defined
        // result for it. Infinity was already cut to 999 by then.
        if (c != c) c = 0;
        // Logarithmic steps make small readings count for more: 0 gives 0, 1 gives 18 and 999
        // gives 180.
        put("%d|", int(std::lround(60 * std::log10(1 + c))));
    }
    long tick = plotPending ? long(now() * 10) : 0;
    put("%d|%d|%d|%d|%d|%d|%ld", int(metersActive), ampStatus, dragKnob, hover, int(hoverActive), width, tick);
    std::string out(buf);
    if (statusText) out += statusText();
    const BarState& b = pbar;
    int runs = osf::running(osf::chosen(getParam(P_OVERSAMPLING)), presets.hostRate ? presets.hostRate() : 0);
    // The buffer can be reused here because out already holds its own copy of the first part.
    std::snprintf(buf, sizeof buf, "|%d|%d|%d|%d|%d|%d|", int(b.mode), b.scroll, b.hoverLine, int(b.focused),
                  int(userPreset(presets)), runs);
    out += buf;
    out += presetLabel(presets) + "|" + b.typed + "|" + b.note;
    return out;
}

}  // namespace kgui
