// Named presets: the factory tones built into the plug-in and the player's
// own files in $XDG_DATA_HOME/valvora-krt-cl/presets (else
// ~/.local/share/valvora-krt-cl/presets), one "<name>.krtpreset" each.
//
// A preset holds the tone only: knobs, switches, Frequency, input jack,
// output tap, output level, pot taper, supply, BAL OUT load, tube mismatch
// and speaker. What belongs to the player's rig and machine (instrument
// level, input reference and its learned peak, Standby, Power,
// oversampling, signal tap) is never stored in a preset nor touched by one.
//
// The file is the plug-in's state text restricted to the tone ids, plus
// "name: ..." and "description: ..." lines. Every loader of the state text,
// old ones included, reads each line holding "=" as id=value, so metadata
// lines never contain "=": it is written as %3D (with % as %25 and control
// characters as %XX).
//
// The file and list functions touch no Plugin and are safe on any thread
// (the preset-discovery provider runs wherever the host calls it); the
// editor calls them on the main thread only, never from the audio thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plugin/plugin.hpp"

namespace preset {

inline constexpr char FILE_EXT[] = "krtpreset";  // without the dot
inline constexpr size_t MAX_FILE = 65536;        // larger files are refused
inline constexpr size_t MAX_NAME = 80;           // bytes of a name kept
inline constexpr size_t MAX_STEM = 64;           // bytes of a file name before the extension

// The parameter ids a preset sets, ascending.
inline constexpr int TONE[] = {P_GAIN,     P_BASS,     P_MID,      P_FREQ,    P_TREBLE,    P_MASTER,
                               P_ULTRA_HI, P_ULTRA_LO, P_JACK,     P_OUT_TAP, P_OUT_LEVEL, P_TAPER,
                               P_SUPPLY,   P_BAL_OUT,  P_MISMATCH, P_SPEAKER};
inline constexpr int NTONE = int(sizeof TONE / sizeof TONE[0]);
bool isTone(int id);  // [any]

struct Preset {
    std::string name, description;
    double tone[NPARAM];  // indexed by parameter id; only the TONE ids count

    Preset();  // the parameter defaults, no name
};

// One row of the list the editor shows.
struct Entry {
    std::string name, description;
    bool factory = false;
    std::string key;  // factory: its load key; user: the file's path
};

// The factory presets, in list order.
const std::vector<Preset>& factory();           // [any]
const std::vector<std::string>& factoryKeys();  // [any] one load key per factory preset
// The factory preset of a load key, or null.
const Preset* findFactory(const std::string& key);  // [any]

// The player's preset folder (not created here).
std::string userDir();  // [any]

// Factory presets, then the player's files sorted by name. Unreadable files
// are left out.
std::vector<Entry> list();  // [any]

// The three ways to get a preset; on failure out is unchanged and error says why.
bool load(const Entry& e, Preset& out, std::string& error);                    // [any]
bool loadKey(const std::string& factoryKey, Preset& out, std::string& error);  // [any]
bool loadFile(const std::string& path, Preset& out, std::string& error);       // [any]
// Row index of list(); a list the caller kept may be stale, so key or path is firmer.
bool loadIndex(size_t index, Preset& out, std::string& error);  // [any]

// A typed name made safe as a file name: no path separators, no "..", no
// control characters, at most MAX_STEM bytes. Empty when nothing usable is left.
std::string fileStem(const std::string& name);  // [any]
// Where save() would write a preset of this name; empty for an unusable name.
std::string userPath(const std::string& name);  // [any]
// True when saving under this name would replace an existing file (ask first).
bool wouldOverwrite(const std::string& name);  // [any]
// Writes p into the player's folder (created as needed) under p.name,
// atomically through a temporary file; path receives the file written.
bool save(const Preset& p, std::string& error, std::string* path = nullptr);  // [main]
// Deletes one of the player's preset files (only files in userDir()).
bool remove(const std::string& path, std::string& error);  // [main]

// The file text of a preset, and the reverse. fromText refuses texts over
// MAX_FILE, binary ones and ones without a single valid tone line; tone ids
// missing from the text get their defaults, lines of other ids are ignored.
std::string toText(const Preset& p);                                      // [any]
bool fromText(const std::string& text, Preset& out, std::string& error);  // [any]

// Calls f with each line of text, without its line break (a Windows one too).
template <class F>
void eachLine(const std::string& text, F f) {  // [any]
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        f(line);
    }
}

// Metadata text made free of "=" and line breaks, and back.
std::string escape(const std::string& s);    // [any]
std::string unescape(const std::string& s);  // [any]

// ---- On a plug-in instance (main thread only).

// The instance's current tone under a name.
Preset current(const Plugin* p, const std::string& name = "", const std::string& description = "");  // [main]
// Sets the tone ids of p to the preset's values through the same path as a
// state load (values, dirty, the rebuild a new configuration needs, the
// host's rescan when something changed) and makes it the current preset
// under key (factory load key or file path). The host is told the project
// changed. Returns true when any value changed.
bool apply(Plugin* p, const Preset& pr, const std::string& key);  // [main]
// Saves the current tone as a user preset and makes it the current preset.
bool saveCurrent(Plugin* p, const std::string& name, const std::string& description, std::string& error,
                 std::string* path = nullptr);  // [main]
// True when p has a current preset and its tone differs from it. With no
// current preset, false.
bool edited(const Plugin* p);  // [main]
// Forgets the current preset (the editor's "no preset").
void clearCurrent(Plugin* p);  // [main]

}  // namespace preset
