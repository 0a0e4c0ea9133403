// Pointer and keys of the preset bar, its list and its questions, and the
// oversampling selector.
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>

#include "gui/gui.hpp"
#include "gui/ohx.hpp"

namespace kgui {
namespace bar {

int hit(double sx, double sy) {  // [any]
    if (sy < ROW0 || sy > ROW1) return NONE;
    const Span order[] = {NAME, PREV, NEXT, LIST, SAVE, DEL};
    for (int k = 0; k < 6; ++k)
        if (order[k].has(sx)) return k;
    if (sx >= OS_X0 && sx < OS_X0 + 4 * OS_W) return H_OS + int((sx - OS_X0) / OS_W);
    return NONE;
}

}  // namespace bar

namespace {

// The list's line under a strip point, or -1 outside the list box.
int lineAt(const BarState& b, double sx, double sy) {
    int shown = std::min(int(b.lines.size()), bar::LINES);
    double y1 = bar::LIST_Y0 + 4 + shown * bar::LINE;
    if (sx < bar::LIST_X0 || sx > bar::LIST_X1 || sy < bar::LIST_Y0 || sy > y1 + 4) return -1;
    int k = int(std::floor((sy - bar::LIST_Y0 - 4) / bar::LINE));
    k = std::clamp(k, 0, shown - 1);
    return b.scroll + k;
}

// Latin-1 bytes of XLookupString as UTF-8.
void appendLatin1(std::string& s, unsigned char c) {
    if (c < 0x80) {
        s += char(c);
    } else {
        s += char(0xC0 | c >> 6);
        s += char(0x80 | (c & 0x3F));
    }
}

void dropLastChar(std::string& s) {
    while (!s.empty()) {
        unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;  // stop after the first byte of a sequence
    }
}

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

bool userPreset(const PresetCalls& pc) {  // [main]
    // The player's presets are keyed by their file's path, factory ones by a bare word.
    std::string k = pc.key ? pc.key() : std::string();
    return k.find('/') != std::string::npos;
}

std::string presetLabel(const PresetCalls& pc) {  // [main]
    std::string n = pc.name ? pc.name() : std::string();
    if (n.empty()) return "No preset";
    return pc.edited && pc.edited() ? n + " *" : n;
}

// The keyboard is the host's until the bar needs it; XSetInputFocus fails
// (BadMatch) on a window that is not viewable, which the guard swallows.
static void takeFocus(Gui& g) {  // [main]
    if (!g.display || !g.window) return;
    ohx::Guard guard;
    if (!g.pbar.focused) {
        Window w = 0;
        int revert = RevertToParent;
        XGetInputFocus(g.display, &w, &revert);
        g.pbar.focusBefore = w == g.window ? 0 : w;
        g.pbar.revertBefore = revert;
    }
    XSetInputFocus(g.display, g.window, RevertToParent, CurrentTime);
    g.pbar.focused = true;
}

static void giveFocusBack(Gui& g) {  // [main]
    if (!g.pbar.focused) return;
    g.pbar.focused = false;
    if (!g.display || !g.window) return;
    ohx::Guard guard;
    Window w = 0;
    int revert = 0;
    XGetInputFocus(g.display, &w, &revert);
    if (w != g.window) return;  // somebody took it meanwhile
    Window to = g.pbar.focusBefore ? g.pbar.focusBefore : g.parent;
    XSetInputFocus(g.display, to, g.pbar.revertBefore, CurrentTime);
}

void Gui::closeBar() {  // [main]
    pbar.mode = BarMode::Closed;
    pbar.rows.clear();
    pbar.lines.clear();
    pbar.scroll = 0;
    pbar.hoverLine = -1;
    pbar.typed.clear();
    giveFocusBack(*this);
}

static void loadRow(Gui& g, const PresetRow& r) {  // [main]
    std::string error;
    if (g.presets.load && !g.presets.load(r, error)) g.pbar.note = error.empty() ? "cannot load" : error;
}

void Gui::stepPreset(int dir) {  // [main]
    if (!presets.list) return;
    std::vector<PresetRow> rows = presets.list();
    if (rows.empty()) return;
    std::string cur = presets.key ? presets.key() : std::string();
    int n = int(rows.size()), at = -1;
    for (int i = 0; i < n && !cur.empty(); ++i)
        if (rows[size_t(i)].key == cur) at = i;
    int to = at < 0 ? (dir > 0 ? 0 : n - 1) : ((at + dir) % n + n) % n;
    loadRow(*this, rows[size_t(to)]);
}

static void openList(Gui& g) {  // [main]
    BarState& b = g.pbar;
    b.mode = BarMode::Listing;
    b.rows = g.presets.list ? g.presets.list() : std::vector<PresetRow>();
    b.lines.clear();
    b.lines.push_back({"FACTORY", -1});
    for (size_t i = 0; i < b.rows.size(); ++i)
        if (b.rows[i].factory) b.lines.push_back({b.rows[i].name, int(i)});
    b.lines.push_back({"USER", -1});
    size_t before = b.lines.size();
    for (size_t i = 0; i < b.rows.size(); ++i)
        if (!b.rows[i].factory) b.lines.push_back({b.rows[i].name, int(i)});
    if (b.lines.size() == before) b.lines.push_back({"(none saved yet)", -1});
    // Open with the current preset in view.
    std::string cur = g.presets.key ? g.presets.key() : std::string();
    b.scroll = 0;
    for (size_t k = 0; k < b.lines.size(); ++k)
        if (b.lines[k].row >= 0 && b.rows[size_t(b.lines[k].row)].key == cur)
            b.scroll = std::max(0, int(k) - bar::LINES + 2);
    b.scroll = std::min(b.scroll, std::max(0, int(b.lines.size()) - bar::LINES));
    b.hoverLine = -1;
    takeFocus(g);
}

static void doSave(Gui& g) {  // [main]
    std::string name = trimmed(g.pbar.typed), error;
    g.closeBar();
    if (g.presets.save && !g.presets.save(name, error)) g.pbar.note = error.empty() ? "cannot save" : error;
}

static void doDelete(Gui& g) {  // [main]
    std::string key = g.presets.key ? g.presets.key() : std::string(), error;
    g.closeBar();
    if (g.presets.remove && !g.presets.remove(key, error)) g.pbar.note = error.empty() ? "cannot delete" : error;
}

// Enter, or a click on the first answer.
static void confirm(Gui& g) {  // [main]
    BarState& b = g.pbar;
    if (b.mode == BarMode::Naming) {
        std::string name = trimmed(b.typed);
        if (name.empty()) return;  // nothing to save under yet
        if (g.presets.exists && g.presets.exists(name))
            b.mode = BarMode::Replacing;
        else
            doSave(g);
    } else if (b.mode == BarMode::Replacing) {
        doSave(g);
    } else if (b.mode == BarMode::Deleting) {
        doDelete(g);
    }
}

// Escape, or a click on Cancel: a replace question goes back to the name.
static void cancel(Gui& g) {  // [main]
    if (g.pbar.mode == BarMode::Replacing)
        g.pbar.mode = BarMode::Naming;
    else
        g.closeBar();
}

bool Gui::barPress(double sx, double sy, unsigned button) {  // [main]
    BarState& b = pbar;
    bool wheel = button == 4 || button == 5;
    if (b.mode == BarMode::Listing) {
        int k = lineAt(b, sx, sy);
        if (wheel) {
            if (k >= 0) {
                int most = std::max(0, int(b.lines.size()) - bar::LINES);
                b.scroll = std::clamp(b.scroll + (button == 4 ? -1 : 1), 0, most);
                b.hoverLine = lineAt(b, sx, sy);
            }
            return true;  // while the list is open the wheel is its own
        }
        if (button != 1) return true;
        if (k >= 0 && b.lines[size_t(k)].row < 0) return true;  // a heading
        if (k >= 0) {
            PresetRow r = b.rows[size_t(b.lines[size_t(k)].row)];
            closeBar();
            loadRow(*this, r);
            return true;
        }
        // A click outside closes the list; on the list button it must not reopen it.
        closeBar();
        return true;
    }

    int h = bar::hit(sx, sy);
    if (wheel) {
        if (h < bar::H_OS) return false;
        double v = std::round(getParam(P_OVERSAMPLING)) + (button == 4 ? 1 : -1);
        setParam(P_OVERSAMPLING, std::clamp(v, 0.0, 3.0));
        return true;
    }
    if (button != 1) return false;
    bool asking = b.mode != BarMode::Closed;
    if (asking) {
        if (h == bar::H_SAVE) {
            confirm(*this);
            return true;
        }
        if (h == bar::H_DEL) {
            cancel(*this);
            return true;
        }
        if (bar::FIELD.has(sx) && h >= 0) {
            if (b.mode == BarMode::Naming) takeFocus(*this);  // the field clicked again: typing goes on
            return true;
        }
        // Anywhere else ends the question; the click then does what it does.
        closeBar();
    }
    if (h < 0) return false;
    b.note.clear();
    switch (h) {
        case bar::H_PREV: stepPreset(-1); break;
        case bar::H_NEXT: stepPreset(1); break;
        case bar::H_NAME:
        case bar::H_LIST: openList(*this); break;
        case bar::H_SAVE:
            b.mode = BarMode::Naming;
            b.typed.clear();
            takeFocus(*this);
            break;
        case bar::H_DEL:
            if (userPreset(presets)) {
                b.mode = BarMode::Deleting;
                takeFocus(*this);
            }
            break;
        default: setParam(P_OVERSAMPLING, h - bar::H_OS); break;
    }
    return true;
}

bool Gui::barMotion(double sx, double sy) {  // [main]
    if (pbar.mode != BarMode::Listing) return false;
    int k = lineAt(pbar, sx, sy);
    if (k >= 0 && pbar.lines[size_t(k)].row < 0) k = -1;
    if (k == pbar.hoverLine) return false;
    pbar.hoverLine = k;
    return true;
}

bool Gui::barKey(XKeyEvent& e) {  // [main]
    BarState& b = pbar;
    if (b.mode == BarMode::Closed) return false;
    char buf[16];
    KeySym ks = NoSymbol;
    int n = XLookupString(&e, buf, sizeof buf, &ks, nullptr);
    if (ks == XK_Escape) {
        cancel(*this);
        return true;
    }
    if (ks == XK_Return || ks == XK_KP_Enter) {
        confirm(*this);
        return true;
    }
    if (b.mode != BarMode::Naming) return false;
    if (ks == XK_BackSpace) {
        dropLastChar(b.typed);
        return true;
    }
    bool changed = false;
    for (int i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(buf[i]);
        // Printable Latin-1 only; "/" would name a folder.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == '/') continue;
        if (b.typed.size() + 2 > bar::MAX_TYPED) break;
        appendLatin1(b.typed, c);
        changed = true;
    }
    return changed;
}

}  // namespace kgui
