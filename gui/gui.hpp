// The editor instance: its X window, cairo surfaces and interaction state.
// It knows the plug-in only through the callbacks create installs, so that
// drawing and interaction can run against any parameter store.
//
// Threads: everything here runs on the host's main thread under Plugin::guiM.
#pragma once

#include <X11/Xlib.h>
#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/bar.hpp"
#include "plugin/paramid.hpp"

namespace kgui {

// Panel knob i drives parameter KPARAM[i]; panel switch j drives SWPARAM[j].
inline constexpr int KPARAM[6] = {P_GAIN, P_BASS, P_MID, P_FREQ, P_TREBLE, P_MASTER};
inline constexpr int SWPARAM[2] = {P_ULTRA_HI, P_ULTRA_LO};
// Parameter of each settings-strip column: OUTPUT, POT TAPER, SUPPLY, BAL OUT, SPEAKER, TAP.
inline constexpr int SW_P[6] = {P_OUT_TAP, P_TAPER, P_SUPPLY, P_BAL_OUT, P_SPEAKER, P_SIGNAL_TAP};
// Strip x of the INPUT, OUTPUT and TUBE MISMATCH knobs (control ids 9, 10, 11).
inline constexpr double KN_X[3] = {1010, 1120, 905};
inline constexpr const char* KNAME[6] = {"GAIN", "BASS", "MIDRANGE", "FREQUENCY", "TREBLE", "MASTER"};
inline constexpr const char* FNAME[5] = {"220 Hz", "450 Hz", "800 Hz", "1.6 kHz", "3 kHz"};

// Panel geometry in panel units (the 1390 x 260 picture).
struct KnobPos {
    double x, y, r;
};
inline constexpr KnobPos KRTKNOB[6] = {{330, 138, 40}, {690, 138, 40},  {840, 138, 40},
                                       {990, 138, 40}, {1140, 138, 40}, {1290, 138, 40}};
struct SwitchPos {
    double x, y;
};
inline constexpr SwitchPos KRTSW[2] = {{470, 140}, {560, 140}};
inline constexpr double KRTFPOS[5] = {-60, -30, 0, 30, 60};
inline constexpr double JACK_X[2] = {100, 196}, JACK_Y = 150;

// Window height for a width: 260 panel rows at w/1390 plus 450 strip units at w/1200.
inline double heightFor(double w) { return w * 781.25 / 1390; }

// Control ids: 0-5 panel knobs, 9-11 strip knobs, 20-21 switches, 30-31 jacks.
struct Gui {
    Display* display = nullptr;  // the plug-in's connection, not owned
    Window window = 0;
    Window parent = 0;
    cairo_surface_t* surface = nullptr;  // Xlib surface on window
    cairo_surface_t* panel = nullptr;    // decoded panel picture, RGB24
    int width = 0, height = 0;
    std::function<double(int)> getParam;
    std::function<void(int, double)> setParam;
    std::function<std::string()> statusText;
    std::function<void(int, bool)> gesture;  // true begins, false ends
    double peakDb = -999;                    // below -900: nothing heard yet
    std::function<void()> resetPeak;
    double meterHold[6] = {};
    bool metersActive = false;
    int ampStatus = 0;
    std::function<void(std::vector<double>&, std::vector<double>&)> requestPlot;
    std::vector<double> curCurve, refCurve;  // 120 points each, or empty
    std::string plotKey;
    double lastPlotRequest = 0;
    bool plotPending = false;
    // "None" is -1; a fresh editor must not act as if GAIN were grabbed.
    int dragKnob = -1;
    double dragY0 = 0, dragV0 = 0;
    int hover = -1;
    bool hoverActive = false;
    double lastClickTime = 0;
    int lastClickKnob = -2;
    cairo_surface_t* panelCache = nullptr;  // panel resampled to panelCacheScale
    double panelCacheScale = 0;
    std::string lastSignature;
    PresetCalls presets;
    BarState pbar;

    // One complete frame of width x height into cr.
    void drawTo(cairo_t* cr);  // [main]
    // Drains the window's X events and repaints when anything visible changed.
    void pump();  // [main]
    // Knob control id under a device point, or -1.
    int hitKnob(double x, double y) const;  // [main]
    // Knob position 0..10 of control id from the current parameter value.
    double knobVal(int id) const;  // [main]
    // Writes knob position pos (0..10) of control id as its parameter value.
    void setKnob(int id, double pos);  // [main]
    // Steps (dir -1 up, +1 down) or toggles (dir 0) a switch parameter.
    void moveSwitch(int param, int dir);  // [main]
    // Everything a frame shows, as text: equal signatures draw equal frames.
    std::string signature() const;  // [main]

    // Composes a frame off-screen and copies it to the window in one go.
    void repaint();  // [main]
    // Creates the (unmapped) window in parent at width x height, its surface,
    // and the decoded panel when missing. False when the server refuses.
    bool openWindow(Window parentWin);  // [main]
    // Destroys surface, panel cache and window, each when present.
    void closeWindow();  // [main]
    // closeWindow, then the decoded panel.
    void release();  // [main]

    // Plot request throttle and plot area, in strip units (part of drawTo).
    void requestCurves();                               // [main]
    void drawPlot(cairo_t* cr, const double* v) const;  // [main]

    // The strip's top line (preset bar, oversampling) and the open list.
    void drawBar(cairo_t* cr, const double* v) const;  // [main]
    void drawList(cairo_t* cr) const;                  // [main]
    // A press at a strip point for the bar or its list; true when taken.
    bool barPress(double sx, double sy, unsigned button);  // [main]
    // Pointer motion over the open list; true when the line under it changed.
    bool barMotion(double sx, double sy);  // [main]
    // A key while the bar has the keyboard; true when anything changed.
    bool barKey(XKeyEvent& e);  // [main]
    // Loads the next (dir +1) or previous (-1) preset of the list, wrapping.
    void stepPreset(int dir);  // [main]
    // Ends any list or question and gives the keyboard back.
    void closeBar();  // [main]
};

// Settings column (0..5) under a strip point, or -1 (gaps and outside rows).
int stripColumn(double sx, double sy);  // [any]
// Parameter of knob control id, for gestures.
int knobParam(int id);  // [any]
// The embedded panel picture as an RGB24 surface; null if it does not decode.
cairo_surface_t* decodePanel();  // [main]
// Steady clock in seconds.
double now();  // [any]

}  // namespace kgui
