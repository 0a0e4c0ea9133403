// The preset bar and the oversampling selector in the strip's top line, and
// the drop-down list of presets: layout, the preset library as the editor
// reaches it, and the bar's interaction state.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

namespace kgui {

// One row of the preset list as the editor shows it.
struct PresetRow {
    std::string name;
    bool factory = false;
    std::string key;  // factory: its load key; the player's: the file's path
};

// The preset library, installed by create; any of them may be missing.
struct PresetCalls {
    std::function<std::vector<PresetRow>()> list;                  // factory rows first
    std::function<bool(const PresetRow&, std::string&)> load;      // makes it current; error text
    std::function<std::string()> name;                             // current preset, empty: none
    std::function<std::string()> key;                              // its key, empty: none
    std::function<bool()> edited;                                  // a tone setting differs from it
    std::function<bool(const std::string&)> exists;                // saving would replace a file
    std::function<bool(const std::string&, std::string&)> save;    // current tone under a name
    std::function<bool(const std::string&, std::string&)> remove;  // a player's file, by key
    std::function<double()> hostRate;                              // the host's sample rate
};

// Layout in strip units. The bar's row spans y ROW0..ROW1 with text on BASE.
namespace bar {
inline constexpr double ROW0 = 4, ROW1 = 23, BASE = 18;
struct Span {
    double x0, x1;
    bool has(double x) const { return x >= x0 && x <= x1; }
    double mid() const { return (x0 + x1) / 2; }
};
inline constexpr Span NAME{16, 170}, PREV{174, 194}, NEXT{196, 216}, LIST{218, 238};
// Save and Delete; while a question is open, its answer and Cancel.
inline constexpr Span SAVE{246, 306}, DEL{310, 370};
inline constexpr Span FIELD{NAME.x0, LIST.x1};  // the name field and the questions
inline constexpr double OS_LABEL = 386;         // "OVERSAMPLING"
inline constexpr double OS_X0 = 486, OS_W = 22;
inline constexpr double OS_NOTE = 580;  // "runs 2x"
// The drop-down list, under the bar.
inline constexpr double LIST_X0 = 16, LIST_X1 = 316, LIST_Y0 = 28, LINE = 18;
inline constexpr int LINES = 20;         // lines shown at once
inline constexpr size_t MAX_TYPED = 64;  // bytes of a typed name

enum Hit { NONE = -1, H_NAME, H_PREV, H_NEXT, H_LIST, H_SAVE, H_DEL, H_OS };  // H_OS + factor index
// The bar's control under a strip point.
int hit(double sx, double sy);  // [any]
}  // namespace bar

enum class BarMode { Closed, Listing, Naming, Replacing, Deleting };

// One line of the open list: a group heading or a preset (row index).
struct ListLine {
    std::string text;
    int row = -1;  // -1: heading
};

struct BarState {
    BarMode mode = BarMode::Closed;
    std::vector<PresetRow> rows;  // the list as it was when opened
    std::vector<ListLine> lines;
    int scroll = 0;      // first line shown
    int hoverLine = -1;  // line under the pointer
    std::string typed;   // the name being typed, UTF-8
    std::string note;    // why the last action failed; shown until the next one
    // Keyboard focus taken from whoever had it, to give back.
    bool focused = false;
    Window focusBefore = 0;
    int revertBefore = 0;
};

// True when the current preset is one of the player's (it may be deleted).
bool userPreset(const PresetCalls& pc);  // [main]
// The text the name box shows: the current preset's name with " *" once
// edited, or "No preset".
std::string presetLabel(const PresetCalls& pc);  // [main]
// The INPUT knob's value text: whole millivolts and their dBu.
std::string inputText(double mV);  // [any]

}  // namespace kgui
