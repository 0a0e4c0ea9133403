// Drawing of the strip's top line: the preset bar (or its open question),
// the oversampling selector, and the drop-down list over strip and plot.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "gui/gui.hpp"
#include "gui/paint.hpp"
#include "plugin/osfactor.hpp"

namespace kgui {
namespace {

using bar::Span;

// Measures in the font set last, so call font() first. The advance counts spaces, which the ink
// width would miss; the " *" mark and the typing caret rely on that.
double advance(cairo_t* cr, const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    return e.x_advance;
}

// Removes one whole UTF-8 character from the end. Continuation bytes have the form 10xxxxxx, so
// for C3 A9 it drops A9, goes on, drops C3 and stops.
void popChar(std::string& s) {
    while (!s.empty()) {
        unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

// s shortened with an ellipsis to at most w wide in the current font.
std::string fit(cairo_t* cr, std::string s, double w) {
    // Text that fits comes back unchanged. Otherwise each trial includes the ellipsis, and if no
    // character fits, the ellipsis is returned alone, even where it is wider than w.
    if (advance(cr, s) <= w) return s;
    while (!s.empty() && advance(cr, s + "\xE2\x80\xA6") > w) popChar(s);
    return s + "\xE2\x80\xA6";
}

// The end of s that fits in w, so that the typing position stays in view.
std::string tail(cairo_t* cr, std::string s, double w) {
    while (!s.empty() && advance(cr, s) > w) {
        // Counts the first character's bytes, lead byte plus continuation bytes, so that the cut
        // never leaves half a character at the front.
        size_t n = 1;
        while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
        s.erase(0, n);
    }
    return s;
}

struct Rgb {
    int r, g, b;
};

// The filled, outlined box of a field or a button; lit outlines it amber.
void box(cairo_t* cr, const Span& s, Rgb fill, bool lit, Rgb edge) {
    rgb(cr, fill.r, fill.g, fill.b);
    fillRect(cr, s.x0, bar::ROW0, s.x1 - s.x0, bar::ROW1 - bar::ROW0);
    // The half-unit inset centres the one-unit line inside the box's edge, so at scale 1 it covers
    // whole pixels and stays within the fill.
    cairo_rectangle(cr, s.x0 + 0.5, bar::ROW0 + 0.5, s.x1 - s.x0 - 1, bar::ROW1 - bar::ROW0 - 1);
    cairo_set_line_width(cr, 1);
    if (lit)
        rgb(cr, 255, 217, 138, 0.8);
    else
        rgb(cr, edge.r, edge.g, edge.b);
    cairo_stroke(cr);
}

void well(cairo_t* cr, const Span& s, bool lit) { box(cr, s, {15, 17, 20}, lit, {46, 49, 56}); }

// A null label draws the box alone, for an arrow to go on top. enabled changes only the label's
// colour; whether a click acts is decided in barPress.
void button(cairo_t* cr, const Span& s, const char* label, bool enabled, bool primary) {
    box(cr, s, {32, 34, 39}, primary, {69, 71, 76});
    if (!label) return;
    if (enabled)
        rgb(cr, 220, 222, 226);
    else
        rgb(cr, 80, 83, 90);
    font(cr, 10.5, true);
    text(cr, label, s.mid(), bar::BASE - 1, Align::Centre);
}

// A small solid triangle pointing left (-1), right (+1) or down (0).
void arrow(cairo_t* cr, const Span& s, int dir) {
    double x = s.mid(), y = (bar::ROW0 + bar::ROW1) / 2;
    cairo_new_path(cr);
    if (dir == 0) {
        cairo_move_to(cr, x - 5, y - 2.5);
        cairo_line_to(cr, x + 5, y - 2.5);
        cairo_line_to(cr, x, y + 3.5);
    } else {
        // The sign of dir mirrors the shape: for +1 the flat side is at x - 3 and the tip at x +
        // 3.5, for -1 they are at x + 3 and x - 3.5.
        cairo_move_to(cr, x - 3 * dir, y - 5);
        cairo_line_to(cr, x + 3.5 * dir, y);
        cairo_line_to(cr, x - 3 * dir, y + 5);
    }
    cairo_close_path(cr);
    rgb(cr, 220, 222, 226);
    cairo_fill(cr);
}

void drawOversampling(cairo_t* cr, const double* v, double rate) {
    static const char* const NAME[4] = {"1x", "2x", "4x", "8x"};
    // chosen and runs are factors, not indices. Cell k stands for 1 << k, so a chosen factor of 4
    // lights k = 2, "4x". What runs also depends on the host's rate and can differ from the
    // choice.
    int chosen = osf::chosen(v[P_OVERSAMPLING]);
    int runs = osf::running(chosen, rate);
    rgb(cr, 220, 222, 226);
    font(cr, 10.5, true);
    text(cr, "OVERSAMPLING", bar::OS_LABEL, bar::BASE - 1, Align::Left);
    Span all{bar::OS_X0, bar::OS_X0 + 4 * bar::OS_W};
    well(cr, all, false);
    for (int k = 0; k < 4; ++k) {
        double x0 = bar::OS_X0 + k * bar::OS_W;
        bool on = 1 << k == chosen;
        if (on) {
            rgb(cr, 58, 54, 44);
            fillRect(cr, x0 + 1, bar::ROW0 + 1, bar::OS_W - 2, bar::ROW1 - bar::ROW0 - 2);
        }
        if (k > 0) {
            rgb(cr, 46, 49, 56);
            fillRect(cr, x0, bar::ROW0 + 1, 1, bar::ROW1 - bar::ROW0 - 2);
        }
        // The choice is bright and bold; a different factor that actually runs gets a deeper
        // amber, and the rest are grey.
        if (on)
            rgb(cr, 255, 217, 138);
        else if (1 << k == runs)
            rgb(cr, 232, 178, 60);
        else
            rgb(cr, 141, 145, 154);
        font(cr, 11, on);
        text(cr, NAME[k], x0 + bar::OS_W / 2, bar::BASE - 1, Align::Centre);
    }
    // The note appears only when the two differ. The cells end at 486 + 4 * 22 = 574, just left of
    // its start at 580.
    if (runs != chosen) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "runs %dx", runs);
        rgb(cr, 232, 178, 60);
        font(cr, 11);
        text(cr, buf, bar::OS_NOTE, bar::BASE - 1, Align::Left);
    }
}

}  // namespace

// Draws one of two layouts by mode. Closed and Listing show the preset's name and the five
// buttons; the other modes spread a field or question over the width up to the list button, and
// SAVE and DEL become its two answers. The oversampling selector follows in both. Library calls
// may be missing, so each is tested before use.
void Gui::drawBar(cairo_t* cr, const double* v) const {  // [main]
    const BarState& b = pbar;
    double textX = bar::NAME.x0 + 6, base = bar::BASE;
    if (b.mode == BarMode::Closed || b.mode == BarMode::Listing) {
        well(cr, bar::NAME, b.mode == BarMode::Listing);
        double w = bar::NAME.x1 - bar::NAME.x0 - 12;
        font(cr, 12);
        // A failure note takes the place of the name until it is cleared, which barPress does at
        // the next click on a control.
        if (!b.note.empty()) {
            rgb(cr, 255, 179, 168);
            text(cr, fit(cr, b.note, w).c_str(), textX, base, Align::Left);
        } else {
            std::string n = presets.name ? presets.name() : std::string();
            bool edited = !n.empty() && presets.edited && presets.edited();
            if (n.empty()) {
                rgb(cr, 141, 145, 154);
                text(cr, "No preset", textX, base, Align::Left);
            } else {
                // The mark's width is set aside before shortening, so a long name loses letters
                // but keeps its " *". The box leaves 170 - 16 - 12 = 142 units for both.
                double markW = edited ? advance(cr, " *") : 0;
                std::string shown = fit(cr, n, w - markW);
                rgb(cr, 207, 209, 214);
                text(cr, shown.c_str(), textX, base, Align::Left);
                if (edited) {
                    rgb(cr, 255, 217, 138);
                    cairo_move_to(cr, textX + advance(cr, shown), base);
                    cairo_show_text(cr, " *");
                    // Showing text leaves a current point behind; clearing it keeps later shapes
                    // from connecting to it.
                    cairo_new_path(cr);
                }
            }
        }
        button(cr, bar::PREV, nullptr, true, false);
        arrow(cr, bar::PREV, -1);
        button(cr, bar::NEXT, nullptr, true, false);
        arrow(cr, bar::NEXT, 1);
        button(cr, bar::LIST, nullptr, true, b.mode == BarMode::Listing);
        arrow(cr, bar::LIST, 0);
        button(cr, bar::SAVE, "SAVE", true, false);
        button(cr, bar::DEL, "DELETE", userPreset(presets), false);
    } else {
        const Span& f = bar::FIELD;
        double w = f.x1 - f.x0 - 12;
        well(cr, f, true);
        font(cr, 12);
        if (b.mode == BarMode::Naming) {
            // The 4 units held back leave room for the caret, which is drawn 1 unit after the text
            // and is 1.5 wide.
            std::string shown = tail(cr, b.typed, w - 4);
            if (shown.empty()) {
                rgb(cr, 108, 112, 121);
                text(cr, "name of the new preset", textX, base, Align::Left);
            } else {
                rgb(cr, 220, 222, 226);
                text(cr, shown.c_str(), textX, base, Align::Left);
            }
            // The caret shows only while the bar has taken the keyboard.
            if (b.focused) {
                rgb(cr, 255, 217, 138);
                fillRect(cr, textX + advance(cr, shown) + 1, bar::ROW0 + 4, 1.5, bar::ROW1 - bar::ROW0 - 8);
            }
        } else {
            std::string what = b.mode == BarMode::Replacing ? b.typed : (presets.name ? presets.name() : "");
            const char* verb = b.mode == BarMode::Replacing ? "Replace \"" : "Delete \"";
            // The fixed words are measured first, so only the name is shortened and the closing
            // quote and question mark stay visible.
            double frame = advance(cr, verb) + advance(cr, "\"?");
            std::string q = verb + fit(cr, what, w - frame) + "\"?";
            rgb(cr, 255, 217, 138);
            text(cr, q.c_str(), textX, base, Align::Left);
        }
        const char* yes = b.mode == BarMode::Naming ? "SAVE" : b.mode == BarMode::Replacing ? "REPLACE" : "DELETE";
        // SAVE is greyed while the typed name is empty; the answers to the other two questions
        // stay lit.
        button(cr, bar::SAVE, yes, b.mode != BarMode::Naming || !b.typed.empty(), true);
        button(cr, bar::DEL, "CANCEL", true, false);
    }
    // Without a rate callback, 0 is passed as the rate.
    drawOversampling(cr, v, presets.hostRate ? presets.hostRate() : 0);
}

// Paints the open list over whatever is already there, so it has to come after the strip and the
// plot. It shows at most LINES lines from b.scroll on.
void Gui::drawList(cairo_t* cr) const {  // [main]
    const BarState& b = pbar;
    if (b.mode != BarMode::Listing) return;
    int shown = std::min(int(b.lines.size()), bar::LINES);
    // There are 4 units of padding above and below the lines: a full list of 20 is 8 + 20 * 18 =
    // 368 high.
    double x0 = bar::LIST_X0, x1 = bar::LIST_X1, y0 = bar::LIST_Y0, h = 8 + shown * bar::LINE;
    rgb(cr, 0, 0, 0, 0.35);
    fillRect(cr, x0 + 3, y0 + 3, x1 - x0, h);
    rgb(cr, 20, 22, 26);
    fillRect(cr, x0, y0, x1 - x0, h);
    cairo_rectangle(cr, x0 + 0.5, y0 + 0.5, x1 - x0 - 1, h - 1);
    cairo_set_line_width(cr, 1);
    rgb(cr, 69, 71, 76);
    cairo_stroke(cr);
    std::string cur = presets.key ? presets.key() : std::string();
    for (int i = 0; i < shown; ++i) {
        int k = b.scroll + i;
        if (k >= int(b.lines.size())) break;
        const ListLine& l = b.lines[size_t(k)];
        // lineAt finds the line under the pointer from the same 4-unit padding and line height, so
        // change both places together.
        double top = y0 + 4 + i * bar::LINE, base = top + 13;
        if (l.row < 0) {
            // A heading in parentheses is the placeholder for an empty group, drawn dimmer and not
            // bold. A preset whose name starts with "(" has a row index and does not get here.
            if (l.text[0] == '(')
                rgb(cr, 108, 112, 121);
            else
                rgb(cr, 154, 158, 166);
            font(cr, 10.5, l.text[0] != '(');
            text(cr, l.text.c_str(), x0 + 10, base, Align::Left);
            continue;
        }
        if (k == b.hoverLine) {
            rgb(cr, 42, 45, 51);
            // The highlight stops at x1 - 8, clear of the scroll bar, which starts at x1 - 7.
            fillRect(cr, x0 + 2, top, x1 - x0 - 10, bar::LINE);
        }
        // Compared by key, since a factory and a player's preset may share a name. The row index
        // refers to b.rows as filled when the list opened, so rows and lines must be replaced
        // together.
        bool isCur = b.rows[size_t(l.row)].key == cur;
        if (isCur)
            rgb(cr, 255, 217, 138);
        else
            rgb(cr, 207, 209, 214);
        font(cr, 12, isCur);
        text(cr, fit(cr, l.text, x1 - x0 - 40).c_str(), x0 + 22, base, Align::Left);
    }
    int total = int(b.lines.size());
    if (total > shown) {
        // The thumb's share of the track is the share of lines in view, but at least 12 units.
        // With 40 lines the track is 360 and the thumb 180; at scroll 10 of 20 it sits 180 * 10 /
        // 20 = 90 down, and at the last scroll position it touches the track's end.
        double track = h - 8, thumb = std::max(12.0, track * shown / total);
        double at = (track - thumb) * b.scroll / std::max(1, total - shown);
        rgb(cr, 46, 49, 56);
        fillRect(cr, x1 - 7, y0 + 4, 3, track);
        rgb(cr, 141, 145, 154);
        fillRect(cr, x1 - 7, y0 + 4 + at, 3, thumb);
    }
}

}  // namespace kgui
