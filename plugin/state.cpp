#include "plugin/state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/clocale.hpp"
#include "plugin/handoff.hpp"
#include "plugin/paramtable.hpp"
#include "plugin/presets.hpp"
#include "plugin/reload.hpp"
#include "plugin/threads.hpp"

const clap_plugin_state EXT_STATE = {st_save, st_load};

// Id under which the input-reference peak is saved.
static constexpr int PEAK_ID = 999;
// Longest state text accepted; a real one is a few hundred bytes.
static constexpr size_t MAX_STATE = 65536;

// The preset the tone came from, in lines every state loader skips: they
// hold no "=" (escaped in names and paths), so none reads them as id=value.
static constexpr char PRESET_NAME[] = "preset: ";
static constexpr char PRESET_KEY[] = "preset key: ";
static constexpr char PRESET_EDITED[] = "preset edited: ";
static constexpr char PRESET_TONE[] = "preset tone:";

static std::string presetLines(const Plugin* p) {  // [main]
    if (p->presetName.empty()) return "";
    std::string out = PRESET_NAME + preset::escape(p->presetName) + "\n";
    out += PRESET_KEY + preset::escape(p->presetKey) + "\n";
    out += PRESET_EDITED + std::string(preset::edited(p) ? "yes" : "no") + "\n";
    // The preset's values are unknown when a state marked it edited without them.
    if (p->presetEditedMark) return out;
    out += PRESET_TONE;
    char buf[40];
    for (int id : preset::TONE) {
        std::snprintf(buf, sizeof buf, " %.17g", p->presetTone[id]);
        out += buf;
    }
    return out + "\n";
}

static bool starts(const std::string& line, const char* prefix) {  // [any]
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// Reads the preset lines of a state; a state without them has no preset.
static void loadPreset(Plugin* p, const std::string& text) {  // [main]
    preset::clearCurrent(p);
    bool editedSaid = false, toneRead = false;
    double tone[NPARAM];
    for (int i = 0; i < NPARAM; ++i) tone[i] = p->params[i].load();
    preset::eachLine(text, [&](const std::string& line) {
        if (line.find('=') != std::string::npos) return;
        if (starts(line, PRESET_NAME)) {
            p->presetName = preset::unescape(line.substr(std::strlen(PRESET_NAME)));
        } else if (starts(line, PRESET_KEY)) {
            p->presetKey = preset::unescape(line.substr(std::strlen(PRESET_KEY)));
        } else if (starts(line, PRESET_EDITED)) {
            editedSaid = line.substr(std::strlen(PRESET_EDITED)) == "yes";
        } else if (starts(line, PRESET_TONE)) {
            const char* s = line.c_str() + std::strlen(PRESET_TONE);
            double v[NPARAM];
            int k = 0;
            for (; k < preset::NTONE; ++k) {
                char* e = nullptr;
                double x = std::strtod(s, &e);
                if (e == s || !std::isfinite(x)) break;
                v[preset::TONE[k]] = clampParam(preset::TONE[k], x);
                s = e;
            }
            if (k == preset::NTONE) {
                for (int id : preset::TONE) tone[id] = v[id];
                toneRead = true;
            }
        }
    });
    if (p->presetName.empty()) {
        preset::clearCurrent(p);
        return;
    }
    for (int i = 0; i < NPARAM; ++i) p->presetTone[i] = tone[i];
    // Without the preset's own values only the saved mark can tell an edit.
    p->presetEditedMark = !toneRead && editedSaid;
}

std::string stateText(const Plugin* p) {  // [main]
    CLocale c;
    char buf[1024];
    size_t n = 0;
    auto line = [&](int id, double v) {
        int w = std::snprintf(buf + n, sizeof buf - n, "%d=%.17g\n", id, v);
        if (w > 0) n += std::min(size_t(w), sizeof buf - 1 - n);
    };
    for (int i = 0; i < NPARAM; ++i) line(i, p->params[i].load());
    line(PEAK_ID, p->inPeak.load());
    return std::string(buf, n) + presetLines(p);
}

bool st_save(const clap_plugin* plugin, const clap_ostream* stream) {  // [main]
    KRT_ON_MAIN(self(plugin));
    if (!stream || !stream->write) return false;
    std::string text = stateText(self(plugin));
    size_t done = 0;
    while (done < text.size()) {
        int64_t w = stream->write(stream, text.data() + done, text.size() - done);
        if (w <= 0) return false;
        // A stream claiming more than it was given has misbehaved; never step past the text.
        if (uint64_t(w) > text.size() - done) return false;
        done += size_t(w);
    }
    return true;
}

void loadText(Plugin* p, const std::string& text) {  // [main]
    CLocale c;
    bool seen[NPARAM] = {};
    p->inPeak.store(0);
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        line[eq] = '\0';  // the key is read up to the '=' only
        long key = std::strtol(line.c_str(), nullptr, 10);
        double v = std::strtod(line.c_str() + eq + 1, nullptr);
        if (key == PEAK_ID) {
            p->inPeak.store(std::isfinite(v) && v > 0 ? std::min(v, 1000.0) : 0.0);
        } else if (key >= 0 && key < NPARAM && std::isfinite(v)) {
            p->params[key].exchange(clampParam(int(key), v));
            seen[key] = true;
        }
    }
    for (int i = 0; i < NPARAM; ++i)
        if (!seen[i]) p->params[i].exchange(i == P_MISMATCH ? 0.0 : PD[i].def);
    // A state without an input-reference line predates the automatic reference.
    if (!seen[P_INPUT_REF]) p->params[P_INPUT_REF].exchange(1.0);
    p->dirty.exchange(true);
    loadPreset(p, text);
}

bool st_load(const clap_plugin* plugin, const clap_istream* stream) {  // [main]
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    if (!stream || !stream->read) return false;
    std::string text;
    char piece[256];
    for (;;) {
        int64_t r = stream->read(stream, piece, sizeof piece);
        if (r == 0) break;
        // A failed read leaves a truncated text, and loading that would quietly
        // reset every missing parameter; keep the current values instead.
        if (r < 0) return false;
        // A stream claiming more than it was asked for has failed as surely as one returning -1.
        if (uint64_t(r) > sizeof piece) return false;
        text.append(piece, size_t(r));
        if (text.size() > MAX_STATE) return false;
    }
    // st_save never writes nothing, so an empty stream is a failed or truncated
    // read; loading it would reset every parameter and report success.
    if (text.empty()) return false;
    double before[NPARAM];
    readParams(p, before);
    loadText(p, text);
    afterLoad(p, before);
    return true;
}
