/*
 * Holds the factory tones, reads and writes the player's preset files, and puts a preset into a
 * running instance. Both sources fill a Preset that starts at the table defaults; apply then
 * stores its tone values in Plugin::params and keeps a copy, against which edited later compares.
 * Saving runs the other way, from the parameters through toText into a file. The loaders fill
 * their output only on success, so a failed load leaves the caller's preset as it was.
 */
#include "plugin/presets.hpp"

#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "plugin/clocale.hpp"
#include "plugin/paramtable.hpp"
#include "plugin/reload.hpp"

namespace preset {

namespace {

// One factory tone, values in TONE order:
// gain bass mid freq treble master ultraHi ultraLo jack outTap outLevel taper supply bal mismatch speaker.
struct Row {
    // Matched exactly by findFactory, where the first hit wins, so each key must be unique.
    const char* key;
    const char* name;
    const char* description;
    // Indexed by position in TONE and not by parameter id. The fourth value of flat-clean, 2, is a
    // step index into N_FREQ and means 800 Hz.
    double v[NTONE];
};

// Each was set by ear and checked by measurement (tools/presets.sh): the
// response curve, the drive meters and the demo phrase's peak, which stays
// below full scale at the default instrument level.
const Row ROWS[] = {
    {"flat-clean",
     "Flat Clean",
     "Every knob at noon: the amplifier's own voice, close to flat and clean",
     {5, 5, 5, 2, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0}},
    {"warm-clean",
     "Warm Clean",
     "Soft top and a little extra body for round fingerstyle lines",
     {4, 6.5, 5, 1, 3.5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0}},
    {"round-thump",
     "Round Thump",
     "Deep, dark and rounded; the low end blooms and the strings recede",
     {4.5, 8, 4, 0, 2.5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1}},
    {"bright-slap",
     "Bright Slap",
     "Scooped mids with Ultra Hi sparkle for popped and slapped notes",
     {4, 6.5, 4, 1, 6.5, 5, 1, 1, 0, 0, -1, 0, 0, 0, 8, 0}},
    {"ultra-lo-scoop",
     "Ultra Lo Scoop",
     "The Ultra Lo switch: deeper lows and a hollow middle",
     {5, 5, 5, 2, 5, 5, 0, 1, 0, 0, 0, 0, 0, 0, 8, 0}},
    {"ultra-hi-glass",
     "Ultra Hi Glass",
     "The Ultra Hi switch: glassy top end and a clear attack",
     {5, 5, 5, 2, 5, 5, 1, 0, 0, 0, 0, 0, 0, 0, 8, 0}},
    {"active-clean",
     "Active Bass Clean",
     "The -15 dB input for hot active basses: clean with headroom",
     {5, 5.5, 5, 2, 5.5, 5, 0, 0, 1, 0, 12, 0, 0, 0, 8, 0}},
    {"low-mid-punch",
     "Low-Mid Punch",
     "Pushed 450 Hz that cuts through a band mix without fizz",
     {5, 4.5, 9, 1, 5, 5.5, 0, 0, 0, 0, -1, 0, 0, 0, 8, 0}},
    {"mid-growl",
     "Mid Growl",
     "Gain up and mids forward at 800 Hz: a growling, gritty edge",
     {7.5, 4.5, 8, 2, 5.5, 6, 0, 0, 0, 0, -4, 0, 0, 0, 8, 0}},
    {"hollow-low-mid",
     "Hollow Low Mid",
     "Midrange cut at 220 Hz: a hollow, modern tone",
     {5, 6, 1, 0, 6, 5, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0}},
    {"hard-drive",
     "Hard Drive",
     "Preamp and power stage pushed hard, with the schematic supply's sag",
     {9.5, 6.5, 6, 2, 5, 7.5, 0, 0, 0, 0, -8, 0, 1, 0, 8, 1}},
    {"supply-sag",
     "Supply Sag",
     "The schematic supply at 60 Hz mains under a loud master: soft, compressed attack",
     {6, 6, 5, 2, 5, 8, 0, 0, 0, 0, -4, 0, 2, 0, 8, 0}},
    {"cabinet-warmth",
     "Cabinet Warmth",
     "Clean through the estimated 8x10 cabinet: full lows, no fizz on top",
     {5, 6, 5.5, 2, 6, 5, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1}},
    {"dark-dub",
     "Dark Dub",
     "Heavy lows, almost no treble and the cabinet on for sub-heavy lines",
     {4, 9, 4, 0, 1.5, 5, 0, 1, 0, 0, 0, 0, 0, 0, 8, 1}},
    {"balanced-line",
     "Balanced Line",
     "The BAL OUT transformer loading the output, the 2 ohm tap and matched tubes",
     {5, 5, 5, 2, 5, 5, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}},
};

// Keeps the order of ROWS, which findFactory and list rely on to pair a preset with its key.
// Parameters outside TONE stay at the defaults set by the Preset constructor.
std::vector<Preset> buildFactory() {  // [any]
    std::vector<Preset> out;
    for (const Row& r : ROWS) {
        Preset p;
        p.name = r.name;
        p.description = r.description;
        for (int k = 0; k < NTONE; ++k) p.tone[TONE[k]] = clampParam(TONE[k], r.v[k]);
        out.push_back(std::move(p));
    }
    return out;
}

// stat follows symbolic links, so a link to a regular file counts; a path that cannot be examined
// gives false.
bool isFile(const std::string& path) {  // [any]
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path must be longer than the extension, so a bare extension does not pass. Case matters.
bool hasExt(const std::string& path) {  // [any]
    std::string ext = std::string(".") + FILE_EXT;
    return path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
}

std::string trim(const std::string& s) {  // [any]
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The name as kept: no control characters, at most MAX_NAME bytes, cut on a
// character boundary.
std::string cleanName(const std::string& s) {  // [any]
    std::string out;
    // Read as unsigned, because the bytes of a multi-byte UTF-8 character are 0x80 and up and
    // could otherwise compare as negative and be dropped as control characters.
    for (unsigned char c : s)
        if (c >= 0x20 && c != 0x7f) out += char(c);
    // Trimmed before the length test, so that outer blanks do not use up the limit.
    out = trim(out);
    if (out.size() > MAX_NAME) {
        // out[n] is the first byte to go. If it is a continuation byte (10xxxxxx), n moves back to
        // the start of that character, so a two-byte character lying across the limit is dropped
        // whole.
        size_t n = MAX_NAME;
        while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
        out.resize(n);
    }
    return out;
}

// "a tone line": digits, "=", a finite number, nothing else but blanks.
bool toneLine(const std::string& line, int& id, double& v) {  // [any]
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = trim(line.substr(0, eq)), val = trim(line.substr(eq + 1));
    // Four digits at most keep the number within what atoi can return.
    if (key.empty() || key.size() > 4 || val.empty()) return false;
    for (char c : key)
        if (c < '0' || c > '9') return false;
    id = std::atoi(key.c_str());
    char* end = nullptr;
    v = std::strtod(val.c_str(), &end);
    // The end test refuses "5x", isfinite refuses "nan" and "1e999", and isTone refuses ids a
    // preset may not set. On failure id and v may already have been overwritten, so callers must
    // look at the result first.
    return end && *end == '\0' && std::isfinite(v) && isTone(id);
}

}  // namespace

bool isTone(int id) {  // [any]
    for (int t : TONE)
        if (t == id) return true;
    return false;
}

// Starting from the defaults means that a file with only a few tone lines still yields a complete
// preset.
Preset::Preset() {
    for (int i = 0; i < NPARAM; ++i) tone[i] = PD[i].def;
}

// Built once on first use; the language makes that initialisation thread-safe. The vector is never
// changed afterwards, so pointers from findFactory stay valid.
const std::vector<Preset>& factory() {  // [any]
    static const std::vector<Preset> all = buildFactory();
    return all;
}

// Walks ROWS in the same order as buildFactory, so index i here and in factory() is the same tone.
const std::vector<std::string>& factoryKeys() {  // [any]
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const Row& r : ROWS) k.emplace_back(r.key);
        return k;
    }();
    return keys;
}

const Preset* findFactory(const std::string& key) {  // [any]
    const auto& keys = factoryKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return &factory()[i];
    return nullptr;
}

// Worked out anew on each call and not created here; save makes the folder when needed. HOME=/h
// without a usable XDG_DATA_HOME gives a path under /h/.local/share.
std::string userDir() {  // [any]
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    // The XDG rules ignore a relative path.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string dir = home && home[0] ? home : "";
        if (dir.empty()) {
            // A host started without HOME: the account's own home, looked up
            // in the reentrant way, as indexers may run on any thread.
            struct passwd pw {
            }, *found = nullptr;
            // pw_dir points into this buffer, so it is copied into dir before the block ends.
            char buf[4096];
            if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
                dir = found->pw_dir;
        }
        base = (dir.empty() ? std::string("/tmp") : dir) + "/.local/share";
    }
    return base + "/valvora-krt-cl/presets";
}

// Factory tones come first in table order, then the player's files by name. loadIndex counts in
// this order.
std::vector<Entry> list() {  // [any]
    std::vector<Entry> out;
    const auto& f = factory();
    for (size_t i = 0; i < f.size(); ++i) out.push_back({f[i].name, f[i].description, true, factoryKeys()[i]});
    std::vector<Entry> user;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop does not
    // start, or it ends with what was found so far.
    for (std::filesystem::directory_iterator it(userDir(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string path = it->path().string();
        if (!hasExt(path) || !isFile(path)) continue;
        Preset p;
        std::string error;
        // The display name is inside the file, so each one is parsed in full; one that fails is
        // left out without failing the list.
        if (!loadFile(path, p, error)) continue;
        user.push_back({p.name, p.description, false, path});
    }
    // Directory order is unspecified. Names are compared without case, and equal names fall back
    // to the path, so that the same files give the same order on every call.
    std::sort(user.begin(), user.end(), [](const Entry& a, const Entry& b) {
        int c = strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.key < b.key;
    });
    out.insert(out.end(), user.begin(), user.end());
    return out;
}

bool loadKey(const std::string& key, Preset& out, std::string& error) {  // [any]
    const Preset* p = findFactory(key);
    if (!p) {
        error = "no factory preset '" + key + "'";
        return false;
    }
    out = *p;
    return true;
}

bool loadFile(const std::string& path, Preset& out, std::string& error) {  // [any]
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // Tested before opening, since opening a FIFO that has no writer would block.
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a file";
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = path + ": cannot be read";
        return false;
    }
    // One byte past the limit is enough to tell an over-long file.
    std::string text(MAX_FILE + 1, '\0');
    f.read(text.data(), std::streamsize(text.size()));
    // Cut to what was really read; the zero bytes left over would make fromText refuse the file as
    // binary.
    text.resize(size_t(f.gcount()));
    Preset p;
    if (!fromText(text, p, error)) {
        error = path + ": " + error;
        return false;
    }
    // A file without a name line is shown under its file name, less the folder and extension.
    if (p.name.empty()) {
        std::string stem = std::filesystem::path(path).stem().string();
        p.name = cleanName(stem);
    }
    out = std::move(p);
    return true;
}

bool load(const Entry& e, Preset& out, std::string& error) {  // [any]
    return e.factory ? loadKey(e.key, out, error) : loadFile(e.key, out, error);
}

// The list is rebuilt for each call. The 15 factory tones take 0 to 14, so 15 is the first user
// file, and that position can shift when files are added or removed.
bool loadIndex(size_t index, Preset& out, std::string& error) {  // [any]
    std::vector<Entry> all = list();
    if (index >= all.size()) {
        error = "no preset number " + std::to_string(index);
        return false;
    }
    return load(all[index], out, error);
}

// Makes a file name out of a preset name: "..A/B: C." becomes "A-B- C". The result may be empty,
// as for "...". cleanName has already removed zero bytes, which strchr would otherwise match as
// its terminator.
std::string fileStem(const std::string& name) {  // [any]
    std::string s;
    for (unsigned char c : cleanName(name)) {
        // Separators and what shells and other systems' file names choke on.
        if (std::strchr("/\\:*?\"<>|=%", c))
            s += '-';
        else
            s += char(c);
    }
    // No "..", and no hidden or dot-only names.
    std::string t;
    for (char c : s)
        if (!(c == '.' && !t.empty() && t.back() == '.')) t += c;
    while (!t.empty() && (t.front() == '.' || t.front() == ' ' || t.front() == '-')) t.erase(t.begin());
    while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.pop_back();
    // Same boundary search as in cleanName. The cut can expose a dot or blank at the end, hence
    // the second trimming.
    if (t.size() > MAX_STEM) {
        size_t n = MAX_STEM;
        while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
        t.resize(n);
        while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.pop_back();
    }
    return t;
}

std::string userPath(const std::string& name) {  // [any]
    std::string stem = fileStem(name);
    if (stem.empty()) return "";
    return userDir() + "/" + stem + "." + FILE_EXT;
}

// Different names can share one file: "A/B" and "A:B" both become "A-B". An empty stem gives false
// here and is refused by save.
bool wouldOverwrite(const std::string& name) {  // [any]
    std::string path = userPath(name);
    return !path.empty() && isFile(path);
}

// Writes a temporary file and renames it over the target, so a reader finds either the old preset
// or the whole new one. An existing file of the same stem is replaced without asking;
// wouldOverwrite is the test for that.
bool save(const Preset& p, std::string& error, std::string* pathOut) {  // [main]
    std::string path = userPath(p.name);
    if (path.empty()) {
        error = "a preset needs a name with letters or digits";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(userDir(), ec);
    if (ec) {
        error = userDir() + ": " + ec.message();
        return false;
    }
    // Placed in the target folder because rename cannot cross file systems. mkstemp overwrites the
    // six X in place.
    std::string tmp = userDir() + "/." + fileStem(p.name) + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = userDir() + ": " + std::strerror(errno);
        return false;
    }
    Preset named = p;
    named.name = cleanName(p.name);
    std::string text = toText(named);
    size_t done = 0;
    bool ok = true;
    // write may take only part of the data, so the loop goes on from done; an interrupted call is
    // repeated.
    while (ok && done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            ok = false;
        else
            done += size_t(w);
    }
    // Kept at once, because the close and unlink below can change errno.
    int err = ok ? 0 : errno;
    // The data goes to disk before the rename, so that a crash does not leave the final name on a
    // file whose contents were never written.
    if (ok && ::fsync(fd) != 0) ok = false, err = errno;
    // The descriptor is closed on failure too, but an earlier error takes precedence over one from
    // close.
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    // mkstemp makes the file private; a preset is as readable as any document.
    if (ok) ::chmod(tmp.c_str(), 0644);
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlink(tmp.c_str());
        error = path + ": " + std::strerror(err ? err : EIO);
        return false;
    }
    if (pathOut) *pathOut = path;
    return true;
}

// Both paths are resolved first, so ".." and symbolic links cannot lead outside the preset folder.
// The parent must equal that folder exactly, which also rules out subfolders.
bool remove(const std::string& path, std::string& error) {  // [main]
    std::error_code ec;
    auto dir = std::filesystem::weakly_canonical(userDir(), ec);
    auto file = std::filesystem::weakly_canonical(path, ec);
    if (ec || !hasExt(path) || file.parent_path() != dir) {
        error = path + ": not one of your presets";
        return false;
    }
    if (::unlink(file.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Escaping "=" keeps a name from being taken for a setting, since fromText reads names only from
// lines without one. Escaped control characters keep it on one line, and escaping "%" makes this
// reversible: "A=5%" becomes "A%3D5%25".
std::string escape(const std::string& s) {  // [any]
    std::string out;
    for (unsigned char c : s) {
        if (c == '=' || c == '%' || c < 0x20 || c == 0x7f) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

// A "%" without two hex digits after it stays as it is, so a hand-written "50% wet" survives.
// Decoded text is not scanned again: "%253D" gives "%3D".
std::string unescape(const std::string& s) {  // [any]
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += char(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string toText(const Preset& p) {  // [any]
    CLocale c;
    std::string out = "name: " + escape(p.name) + "\n";
    if (!p.description.empty()) out += "description: " + escape(p.description) + "\n";
    char buf[64];
    for (int id : TONE) {
        // Seventeen significant digits bring a double back exactly, so a saved tone does not count
        // as different once reloaded.
        std::snprintf(buf, sizeof buf, "%d=%.17g\n", id, p.tone[id]);
        out += buf;
    }
    return out;
}

// Blank, unknown or malformed lines are skipped; the text is accepted if at least one tone line is
// valid.
bool fromText(const std::string& text, Preset& out, std::string& error) {  // [any]
    if (text.size() > MAX_FILE) {
        error = "too large for a preset";
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        error = "not a preset (binary data)";
        return false;
    }
    // Must last through the loop: strtod uses the locale's decimal mark, and where that is a comma
    // it would stop at the dot in "6.5" and the line would be refused.
    CLocale c;
    Preset p;
    int lines = 0;
    eachLine(text, [&](const std::string& line) {
        int id = 0;
        double v = 0;
        if (toneLine(line, id, v)) {
            // Out-of-range values are limited, not refused: "3=9" sets Frequency to 4. If an id
            // occurs twice, the later line wins.
            p.tone[id] = clampParam(id, v);
            ++lines;
        } else if (line.find('=') == std::string::npos) {
            // Unescaped before cleaning, so that control characters written as "%0A" are removed
            // too.
            if (line.rfind("name:", 0) == 0) p.name = cleanName(unescape(trim(line.substr(5))));
            if (line.rfind("description:", 0) == 0) p.description = cleanName(unescape(trim(line.substr(12))));
        }
    });
    if (lines == 0) {
        error = "not a preset (no tone setting in it)";
        return false;
    }
    out = std::move(p);
    return true;
}

// Copies only the TONE parameters; the rest of the result keeps the defaults, not the instance's
// values.
Preset current(const Plugin* p, const std::string& name, const std::string& description) {  // [main]
    Preset out;
    out.name = name;
    out.description = description;
    for (int id : TONE) out.tone[id] = p->params[id].load();
    return out;
}

// Takes the baseline from params, not from pr, so it must run after they are stored. A value that
// apply had to limit would otherwise show as edited at once.
static void makeCurrent(Plugin* p, const Preset& pr, const std::string& key) {  // [main]
    p->presetName = pr.name;
    p->presetKey = key;
    for (int i = 0; i < NPARAM; ++i) p->presetTone[i] = p->params[i].load();
    p->presetEditedMark = false;
}

// The old values are read before anything is stored, as both afterLoad and the returned flag need
// them. Returns whether any tone parameter now differs.
bool apply(Plugin* p, const Preset& pr, const std::string& key) {  // [main]
    double before[NPARAM];
    readParams(p, before);
    for (int id : TONE) p->params[id].exchange(clampParam(id, pr.tone[id]));
    makeCurrent(p, pr, key);
    afterLoad(p, before);
    bool changed = false;
    for (int id : TONE) changed |= p->params[id].load() != before[id];
    // The project changed from the host's point of view.
    if (p->host && p->host->get_extension) {
        // Told even when no value changed, because the preset name and key are new as well.
        auto* hs = static_cast<const clap_host_state*>(p->host->get_extension(p->host, CLAP_EXT_STATE));
        if (hs && hs->mark_dirty) hs->mark_dirty(p->host);
    }
    return changed;
}

// The name is cleaned first so that the instance shows what the file holds. Only after a
// successful save does the instance take the new preset as its own; its parameters are not
// touched.
bool saveCurrent(Plugin* p, const std::string& name, const std::string& description, std::string& error,
                 std::string* pathOut) {  // [main]
    Preset pr = current(p, cleanName(name), cleanName(description));
    std::string path;
    if (!save(pr, error, &path)) return false;
    makeCurrent(p, pr, path);
    if (pathOut) *pathOut = path;
    return true;
}

// Compares exactly, so turning a knob back to its stored value clears the edited state, unless
// presetEditedMark is set.
bool edited(const Plugin* p) {  // [main]
    if (p->presetName.empty()) return false;
    if (p->presetEditedMark) return true;
    for (int id : TONE)
        if (p->params[id].load() != p->presetTone[id]) return true;
    return false;
}

// presetTone keeps its old values; edited does not read them while the name is empty.
void clearCurrent(Plugin* p) {  // [main]
    p->presetName.clear();
    p->presetKey.clear();
    p->presetEditedMark = false;
}

}  // namespace preset
