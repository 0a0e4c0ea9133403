// The editor's host-facing layer: the "clap.gui" and "clap.timer-support"
// tables, the plug-in side of the editor's callbacks and the response-plot job.
#pragma once

#include <vector>

#include "plugin/plugin.hpp"

extern const clap_plugin_gui EXT_GUI;
extern const clap_plugin_timer_support EXT_TIMER;

bool g_supported(const clap_plugin* plugin, const char* api, bool is_floating);    // [main]
bool g_preferred(const clap_plugin* plugin, const char** api, bool* is_floating);  // [main]
bool g_create(const clap_plugin* plugin, const char* api, bool is_floating);       // [main]
void g_destroy(const clap_plugin* plugin);                                         // [main]
bool g_set_scale(const clap_plugin* plugin, double scale);                         // [main]
bool g_get_size(const clap_plugin* plugin, uint32_t* width, uint32_t* height);     // [main]
bool g_can_resize(const clap_plugin* plugin);                                      // [main]
bool g_resize_hints(const clap_plugin* plugin, clap_gui_resize_hints* hints);      // [main]
bool g_adjust_size(const clap_plugin* plugin, uint32_t* width, uint32_t* height);  // [main]
bool g_set_size(const clap_plugin* plugin, uint32_t width, uint32_t height);       // [main]
bool g_set_parent(const clap_plugin* plugin, const clap_window* window);           // [main]
bool g_set_transient(const clap_plugin* plugin, const clap_window* window);        // [main]
void g_suggest_title(const clap_plugin* plugin, const char* title);                // [main]
bool g_show(const clap_plugin* plugin);                                            // [main]
bool g_hide(const clap_plugin* plugin);                                            // [main]
// Destroys the editor if one is left and closes the instance's X connection;
// part of the instance's destruction, after the plot job and timer are gone.
void g_close(Plugin* p);  // [main]

// One 33 ms tick: copy what the editor shows from the plug-in, then pump.
void on_timer(const clap_plugin* plugin, clap_id timer_id);  // [main]

// Fills both curves (120 points, dB re 1 kHz) or, while no cores are ready,
// empties them and makes sure a job is building some.
void curves(Plugin* p, std::vector<double>& cur, std::vector<double>& ref);  // [main]
// Builds the plot's private cores for sampleRate on a new plotThread.
void startPlotJob(Plugin* p, double sampleRate);  // [main]

namespace kgui {
struct Gui;
// The editor's side of the event queue the audio thread forwards to the host.
void pushValue(Plugin* p, int id, double v);      // [main]
void pushGesture(Plugin* p, int id, bool begin);  // [main]
// Asks the host for a params flush, when it offers "clap.params".
void requestFlush(Plugin* p);  // [main]
// Wires the editor's preset bar to the preset library on p.
void installPresets(Plugin* p, Gui* g);  // [main]
}  // namespace kgui
